# Sourced by the shell tests: check OK|FAIL TEXT prints the outcome; a FAIL counts in
# $failures.
failures=0
check() {
  if [ "$1" = OK ]; then
    echo "  ok    $2"
  else
    echo "  FAIL  $2"
    failures=$((failures + 1))
  fi
}
