#!/usr/bin/env bash
# Makes the test certificates once (100 years). Kept in the tree so every test
# run uses the same files; run again only to replace them.
#   ca.pem / ca.key                    the test CA, trusted by the TLS tests
#   server.pem / server.key            by the test CA for 127.0.0.1 and localhost
#   wrong-host.pem / wrong-host.key    by the test CA for wrong-host.invalid only
#   unknown-ca-server.pem / .key       for 127.0.0.1 and localhost, by a CA nobody trusts
#   cn-only.pem / cn-only.key          by the test CA, "localhost" in the subject CN and no
#                                      subject alternative name
#   rsa1024.pem / rsa1024.key          by the test CA for 127.0.0.1 and localhost, on a
#                                      1024-bit RSA key
#   certdir/<hash>.0                   the test CA as an OpenSSL hashed directory
# low-security.cnf is written by hand: an OpenSSL configuration that lets old
# protocols and weak keys through.
#
# `generate.sh cn-only rsa1024` makes only the named sets, with the CA kept.
set -euo pipefail
cd "$(dirname "$0")"
days=36500
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
rsa_key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$1"; }

make_ca() {  # name subject
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days $days -sha256 -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash"
}

issue() {  # name ca subject san [keytype]; no san: none in the certificate
  ${5:-key} "$1.key"
  openssl req -new -key "$1.key" -subj "$3" -out "$tmp/$1.csr"
  cat > "$tmp/$1.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
${4:+subjectAltName=$4}
authorityKeyIdentifier=keyid
subjectKeyIdentifier=hash
EXT
  openssl x509 -req -in "$tmp/$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -CAserial "$tmp/$2.srl" -days $days -sha256 -extfile "$tmp/$1.ext" -out "$1.pem"
}

extra() {  # the sets made on their own with the kept CA
  case $1 in
    cn-only) issue cn-only ca "/CN=localhost" "" ;;
    rsa1024) issue rsa1024 ca "/CN=localhost" "DNS:localhost,IP:127.0.0.1" rsa_key ;;
    *) echo "unknown set: $1" >&2; exit 1 ;;
  esac
}
if [ $# -gt 0 ]; then
  for set in "$@"; do extra "$set"; done
  exit 0
fi

make_ca ca "/CN=NuvoPlenk Test CA"
issue server ca "/CN=localhost" "DNS:localhost,IP:127.0.0.1"
issue wrong-host ca "/CN=wrong-host.invalid" "DNS:wrong-host.invalid"
extra cn-only
extra rsa1024

# The unknown CA lives only for this run; its key is not kept.
(cd "$tmp" && make_ca other "/CN=NuvoPlenk Unknown CA")
cp "$tmp/other.pem" "$tmp/other.key" .
issue unknown-ca-server other "/CN=localhost" "DNS:localhost,IP:127.0.0.1"
rm -f other.pem other.key

rm -rf certdir && mkdir certdir
cp ca.pem "certdir/$(openssl x509 -hash -noout -in ca.pem).0"
