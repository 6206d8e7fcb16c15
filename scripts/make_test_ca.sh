#!/usr/bin/env bash
# Makes the local test CA and the certificates of the local test service.
#
#   scripts/make_test_ca.sh OUTDIR
#
# OUTDIR/ca.pem, ca.key        root "Halvic Test CA" (10 years)
# OUTDIR/server.pem, server.key  leaf for IP:127.0.0.1, IP:127.0.0.2, DNS:localhost
# OUTDIR/wrong.pem, wrong.key    leaf for DNS:wrong.example only (host-name checks)
#
# Idempotent: a CA that is still valid is kept (builds embed ca.pem, so it must not
# change under them); missing or expiring leaf certificates are made again with it.
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
cd "$out"

# Valid for at least one more day?
still_valid() {
  [[ -s "$1" ]] && openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1
}

leaf_ok() {
  still_valid "$1.pem" && [[ -s "$1.key" ]] &&
    openssl verify -CAfile ca.pem "$1.pem" >/dev/null 2>&1
}

if still_valid ca.pem && [[ -s ca.key ]] && leaf_ok server && leaf_ok wrong; then
  exit 0
fi

umask 077
work=$(mktemp -d "./.make_test_ca.XXXXXX")
trap 'rm -rf "$work"' EXIT

new_key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
}

if ! still_valid ca.pem || [[ ! -s ca.key ]]; then
  new_key "$work/ca.key"
  cat >"$work/ca.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = v3_ca
[dn]
CN = Halvic Test CA
O = Halvic Tests
[v3_ca]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF
  openssl req -new -x509 -key "$work/ca.key" -sha256 -days 3650 \
    -config "$work/ca.cnf" -out "$work/ca.pem"
  mv -f "$work/ca.key" ca.key
  mv -f "$work/ca.pem" ca.pem
  # A new CA invalidates the old leaves.
  rm -f server.pem wrong.pem
fi

make_leaf() {
  local name=$1 cn=$2 san=$3
  new_key "$work/$name.key"
  cat >"$work/$name.cnf" <<EOF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = $cn
O = Halvic Tests
[v3_leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = $san
EOF
  openssl req -new -key "$work/$name.key" -config "$work/$name.cnf" -out "$work/$name.csr"
  openssl x509 -req -in "$work/$name.csr" -CA ca.pem -CAkey ca.key \
    -set_serial "0x$(openssl rand -hex 16)" -sha256 -days 825 \
    -extfile "$work/$name.cnf" -extensions v3_leaf -out "$work/$name.pem" 2>/dev/null
  mv -f "$work/$name.key" "$name.key"
  mv -f "$work/$name.pem" "$name.pem"
}

leaf_ok server || make_leaf server localhost "IP:127.0.0.1, IP:127.0.0.2, DNS:localhost"
leaf_ok wrong || make_leaf wrong wrong.example "DNS:wrong.example"

chmod 0600 ca.key server.key wrong.key
chmod 0644 ca.pem server.pem wrong.pem
