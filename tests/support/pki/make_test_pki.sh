#!/usr/bin/env bash
# Makes the test PKI in directory $1: a test CA, leaf certificates signed by
# it, and a self-signed leaf. Keys stay in the build tree; nothing here is
# ever committed. Usage: make_test_pki.sh <out-dir> <domain-without-dot>
set -euo pipefail
out="$1"
domain="$2"
mkdir -p "$out"
cd "$out"

days=3650
subj() { echo "/O=Corvenix Test/CN=$1"; }

# run_openssl <arguments...>: openssl with its chatter (key generation
# progress, the signed subject) kept out of the build output; when it fails,
# what it said goes to stderr and the script stops.
run_openssl() {
  local said
  if ! said="$(openssl "$@" 2>&1)"; then
    printf '%s\n' "$said" >&2
    echo "make_test_pki.sh: openssl $1 failed in $out" >&2
    exit 1
  fi
}

run_openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -keyout ca.key -out ca.pem -subj "$(subj "Corvenix Test CA")" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"

# leaf <name> <san list> [<rsa bits> [<signature digest> [<common name>]]]:
# signed by the test CA. An empty <san list> leaves the extension out.
leaf() {
  local name="$1" san="$2" bits="${3:-2048}" digest="${4:-sha256}" cn="${5:-$1}"
  run_openssl req -newkey "rsa:$bits" -nodes -sha256 -keyout "$name.key" -out "$name.csr" \
    -subj "$(subj "$cn")"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
    > "$name.ext"
  if [ -n "$san" ]; then printf 'subjectAltName=%s\n' "$san" >> "$name.ext"; fi
  run_openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$days" \
    "-$digest" -extfile "$name.ext" -out "$name.pem"
  rm -f "$name.csr" "$name.ext"
}

# The partner endpoints of the regions the tests use, and localhost.
partner_names="DNS:parceiros3.$domain,DNS:parceiros12.$domain,DNS:localhost"
leaf partner "$partner_names"
# A valid certificate for a name the probe never asks for.
leaf othername "DNS:other.$domain"
# Right names and issuer, but refused at OpenSSL 3's default security level
# (2 as Debian builds it): a 1024-bit RSA key, and a SHA-1 signature.
leaf weakkey "$partner_names" 1024
leaf sha1signed "$partner_names" 2048 sha1
# Right issuer, and localhost only as the common name: no subject-alternative
# name at all, which only a client with the legacy common-name fallback takes.
leaf cnonly "" 2048 sha256 localhost
# Right name, but signed by nobody the program trusts.
run_openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -keyout selfsigned.key -out selfsigned.pem -subj "$(subj "parceiros3.$domain")" \
  -addext "subjectAltName=DNS:parceiros3.$domain,DNS:localhost"
rm -f ca.srl
