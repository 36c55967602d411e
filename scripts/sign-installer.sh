#!/bin/bash
# Signs a release for the update dialog. Beside the installer it writes
#   <installer>.sig        the installer's detached Ed25519 signature,
#   Announcement.txt       the release announcement: the release date and the installer's name, size and SHA-256,
#   Announcement.txt.sig   the announcement's detached Ed25519 signature,
# checks both signatures, and checks that the key is the one built into the program and the installer has the
# name the program asks for. The program downloads nothing that this announcement does not name.
# The release private key never enters the repository; keep it offline and pass its path.
# Usage: sign-installer.sh <release-private-key.pem> <fennick_amd64.deb> <release date: YYYY-MM-DD | Version.txt>
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 <release-private-key.pem> <installer> <YYYY-MM-DD | Version.txt>" >&2; exit 2; }
key=$1 installer=$2 release=$3
here=$(cd "$(dirname "$0")" && pwd)
program_source="$here/../src/dialogs/UpdateForm.cpp"

public=$(mktemp)
trap 'rm -f "$public"' EXIT
openssl pkey -in "$key" -pubout -out "$public"
# The raw public key as the program carries it (the last 32 bytes of the DER form), against the source's bytes.
ours=$(openssl pkey -pubin -in "$public" -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
built_in=$(sed -n '/ReleasePublicKey()$/,/^}/p' "$program_source" | grep -o '0x[0-9a-f]\{2\}' | sed 's/0x//' |
    tr -d '\n')
if [[ "$ours" != "$built_in" ]]; then
    echo "$key is not the release key built into the program (src/dialogs/UpdateForm.cpp)." >&2
    exit 1
fi

name=$(basename "$installer")
expected=$(sed -n 's/.*TUpdateForm::SetupFileName = QStringLiteral("\([^"]*\)").*/\1/p' "$program_source")
if [[ "$name" != "$expected" ]]; then
    echo "The program downloads $expected; $name would be refused." >&2
    exit 1
fi

# The release date: given, or read from the version text the way the program reads it ("2018.3 (12/12/2017)").
if [[ -f $release ]]; then
    line=$(tr -d '\r\n' <"$release")
    pattern='^[^(]*\(([0-9]{1,2})/([0-9]{1,2})/([0-9]{1,4})\)?[[:space:]]*$'
    if [[ ! $line =~ $pattern ]]; then
        echo "$release has no date (month/day/year) in parentheses." >&2
        exit 1
    fi
    date=$(printf '%04d-%02d-%02d' "$((10#${BASH_REMATCH[3]}))" "$((10#${BASH_REMATCH[1]}))" \
        "$((10#${BASH_REMATCH[2]}))")
else
    date=$release
fi
if [[ ! $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || [[ $(date -u -d "$date" +%F 2>/dev/null) != "$date" ]]; then
    echo "$date is no date (YYYY-MM-DD)." >&2
    exit 1
fi

folder=$(dirname "$installer")
announcement="$folder/Announcement.txt"
size=$(stat -c %s "$installer")
sha256=$(sha256sum "$installer" | cut -d ' ' -f 1)
printf 'Fennick release announcement 1\nrelease-date: %s\ninstaller: %s\ninstaller-size: %s\ninstaller-sha256: %s\n' \
    "$date" "$name" "$size" "$sha256" >"$announcement"

for file in "$installer" "$announcement"; do
    openssl pkeyutl -sign -rawin -inkey "$key" -in "$file" -out "$file.sig"
    openssl pkeyutl -verify -rawin -pubin -inkey "$public" -in "$file" -sigfile "$file.sig" >/dev/null
done
echo "Release of $date: publish $name and $name.sig in Files/, and Announcement.txt and Announcement.txt.sig"
echo "beside Version.txt in Data/Fennick/ (the same folders as the installer and the version text)."
