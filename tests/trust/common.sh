# Sourced by the trust tests: their check printer, their throw-away signer, and their
# time-stamping server.

. "$(dirname "${BASH_SOURCE[0]}")/../shared/check.sh"

# make_throwaway_signer DIR writes into DIR a throw-away
# signer: an RSA key under a random password (key.pem, the password in the file
# "password"), its self-signed code-signing certificate (cert.pem), the two in a PKCS#12
# file (signer.p12); and a stranger's certificate (other.pem, other-key.pem). Sets
# $password. Uses the caller's die.
make_throwaway_signer() {
  local dir=$1
  password=$(openssl rand -hex 16)
  printf '%s\n' "$password" >"$dir/password"
  # (openssl reads a file named by both -passin and -passout a line for each.)
  cp "$dir/password" "$dir/password-again"
  openssl req -x509 -newkey rsa:2048 -keyout "$dir/key.pem" -passout "file:$dir/password" \
    -out "$dir/cert.pem" -days 2 -subj "/CN=Tesselin test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    >/dev/null 2>&1 || die "openssl cannot make the certificate"
  openssl pkcs12 -export -inkey "$dir/key.pem" -passin "file:$dir/password" -in "$dir/cert.pem" \
    -out "$dir/signer.p12" -passout "file:$dir/password-again" ||
    die "openssl cannot make the PKCS#12 file"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/other-key.pem" -out "$dir/other.pem" \
    -days 2 -subj "/CN=Someone else" >/dev/null 2>&1 ||
    die "openssl cannot make the other certificate"
}

# start_timestamp_server DIR makes a throw-away time-stamping authority in DIR (its key,
# its self-signed certificate tsa.pem, marked for time stamping only, and its openssl
# configuration) and serves it on 127.0.0.1 (tests/trust/timestamp_server.py). Sets
# $timestamp_url (POST there gets a time stamp; below it, ${timestamp_url}down, a server
# that is down) and $timestamp_log (a line a request). Call stop_timestamp_server when done.
# Uses the caller's die.
timestamp_pid=""
start_timestamp_server() {
  local dir=$1 i
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/tsa-key.pem" -out "$dir/tsa.pem" \
    -days 2 -subj "/CN=Tesselin test time-stamping authority" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,timeStamping" \
    >/dev/null 2>&1 || die "openssl cannot make the time-stamping certificate"
  echo 01 >"$dir/tsa-serial"
  cat >"$dir/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $dir/tsa-serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
certs = $dir/tsa.pem
signer_key = $dir/tsa-key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONFIG
  command -v python3 >/dev/null || die "python3 missing (tools/bootstrap installs it)"
  timestamp_log=$dir/tsa.log
  : >"$timestamp_log"
  python3 "$root/tests/trust/timestamp_server.py" "$dir/tsa.cnf" "$dir/tsa.port" "$timestamp_log" \
    2>"$dir/tsa.err" &
  timestamp_pid=$!
  for ((i = 0; i < 200; i++)); do  # 20 s at most
    [ -s "$dir/tsa.port" ] && break
    kill -0 "$timestamp_pid" 2>/dev/null || { cat "$dir/tsa.err" >&2; die "the time-stamping server ended"; }
    sleep 0.1
  done
  [ -s "$dir/tsa.port" ] || die "the time-stamping server did not start within 20 s"
  timestamp_url=http://127.0.0.1:$(cat "$dir/tsa.port")/
  # The server is on this machine: a proxy of the environment would not reach it.
  unset http_proxy HTTP_PROXY
  export no_proxy=127.0.0.1${no_proxy:+,$no_proxy}
}
stop_timestamp_server() {
  [ -n "$timestamp_pid" ] || return 0
  kill "$timestamp_pid" 2>/dev/null
  wait "$timestamp_pid" 2>/dev/null
  timestamp_pid=""
}
