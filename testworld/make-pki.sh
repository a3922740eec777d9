#!/usr/bin/env bash
# Generates the test world's PKI into DIR (idempotent): a trusted root, an intermediate,
# leaves for the loopback hosts (by address, as localhost, and by the test names that a proxy
# test gives them, 127-0-0-2.proxied.test and the like), a second intermediate with a leaf of its own, a second
# untrusted root with its own leaf, an expired leaf and a leaf for another host name.
# Prints nothing on success.
set -euo pipefail
dir=${1:?usage: make-pki.sh DIR}
mkdir -p "$dir"
cd "$dir"
# The marker names the set of files; a tree made for an older set is made again.
[ -f done-3 ] && exit 0
rm -rf -- ./*

subj_prefix="/C=US/O=Corvanta Test World"
loopback_sans="DNS:localhost,DNS:*.proxied.test,IP:127.0.0.1,IP:::1"
for i in $(seq 2 40); do loopback_sans="$loopback_sans,IP:127.0.0.$i"; done

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ca() { # name subject [issuer]
  key "$1.key"
  cat > "$1.ext" <<X
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
X
  if [ $# -eq 2 ]; then
    openssl req -x509 -new -key "$1.key" -subj "$2" -days 36500 -sha256 \
      -extensions v3 -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[v3]\n'; cat "$1.ext") \
      -out "$1.pem" 2>/dev/null
  else
    openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 36500 \
      -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
}

leaf() { # name subject issuer sans [days|expired]
  key "$1.key"
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$4" > "$1.ext"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
  if [ "${5:-}" = expired ]; then
    # openssl x509 cannot back-date; a throwaway `openssl ca` set-up can.
    mkdir -p ca-db && : > ca-db/index.txt && echo 01 > ca-db/serial
    printf '[ca]\ndefault_ca=d\n[d]\ndatabase=ca-db/index.txt\nserial=ca-db/serial\nnew_certs_dir=ca-db\ndefault_md=sha256\npolicy=p\ncopy_extensions=none\n[p]\ncommonName=supplied\n' > ca.cnf
    openssl ca -batch -config ca.cnf -notext -startdate 20200101000000Z -enddate 20200201000000Z \
      -keyfile "$3.key" -cert "$3.pem" -in "$1.csr" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -rf ca-db ca.cnf
  else
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 36500 \
      -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
}

ca root "$subj_prefix/CN=Corvanta Test Root"
ca intermediate "$subj_prefix/CN=Corvanta Test Intermediate" root
leaf site "$subj_prefix/CN=localhost" intermediate "$loopback_sans"
leaf other "$subj_prefix/CN=localhost other" intermediate "$loopback_sans"
leaf wronghost "$subj_prefix/CN=elsewhere.test" intermediate "DNS:elsewhere.test"
ca intermediate2 "$subj_prefix/CN=Corvanta Test Intermediate 2" root
leaf rogue "$subj_prefix/CN=localhost rogue" intermediate2 "$loopback_sans"
ca untrusted-root "/C=US/O=Untrusted/CN=Untrusted Root"
leaf untrusted "/C=US/O=Untrusted/CN=localhost" untrusted-root "$loopback_sans"
leaf expired "$subj_prefix/CN=localhost expired" intermediate "$loopback_sans" expired

# Chains as servers send them: leaf first.
for name in site other wronghost expired; do cat "$name.pem" intermediate.pem > "$name-chain.pem"; done
cat untrusted.pem > untrusted-chain.pem
# Trusted but not pinned, with the pinned site's certificate appended after its root.
cat rogue.pem intermediate2.pem root.pem site.pem > rogue-chain.pem
rm -f ./*.csr ./*.ext ./*.srl
touch done-3
