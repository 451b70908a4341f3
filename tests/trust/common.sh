# Sourced by the trust tests: their check printer, and their throw-away signer.

# check OK|FAIL TEXT: prints the outcome; a FAIL counts in $failures.
failures=0
check() {
  if [ "$1" = OK ]; then
    echo "  ok    $2"
  else
    echo "  FAIL  $2"
    failures=$((failures + 1))
  fi
}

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
