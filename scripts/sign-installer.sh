#!/bin/bash
# Signs a release installer for the update dialog: writes <installer>.sig, the detached Ed25519 signature
# that is published beside the installer, and checks it, and that the key is the one built into the program.
# The release private key never enters the repository; keep it offline and pass its path.
# Usage: sign-installer.sh <release-private-key.pem> <fennick_amd64.deb>
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 <release-private-key.pem> <installer>" >&2; exit 2; }
key=$1 installer=$2
here=$(cd "$(dirname "$0")" && pwd)

public=$(mktemp)
trap 'rm -f "$public"' EXIT
openssl pkey -in "$key" -pubout -out "$public"
# The raw public key as the program carries it (the last 32 bytes of the DER form), against the source's bytes.
ours=$(openssl pkey -pubin -in "$public" -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
built_in=$(sed -n '/ReleasePublicKey()$/,/^}/p' "$here/../src/dialogs/UpdateForm.cpp" | grep -o '0x[0-9a-f]\{2\}' |
    sed 's/0x//' | tr -d '\n')
if [[ "$ours" != "$built_in" ]]; then
    echo "$key is not the release key built into the program (src/dialogs/UpdateForm.cpp)." >&2
    exit 1
fi

openssl pkeyutl -sign -rawin -inkey "$key" -in "$installer" -out "$installer.sig"
openssl pkeyutl -verify -rawin -pubin -inkey "$public" -in "$installer" -sigfile "$installer.sig"
echo "Publish $installer.sig beside $(basename "$installer") on the update server."
