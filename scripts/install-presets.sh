#!/usr/bin/env bash
# Installs the preset folders under a preset root:
#   <root>/Factory Presets/   the factory library, readable by every user, writable by none;
#   <root>/User Presets/      every user may save into it and, as in /tmp,
#                             delete only their own files.
# Every folder between <base> (an existing folder such as /opt) and <root>
# is made readable and searchable by all users: whatever umask this runs
# under, each user of the machine can reach the presets.
#
#   install-presets.sh <factory library folder> <preset root> <base>
#
# Run as the owner of <base> (root for /opt). Running it again is harmless;
# it also repairs folders that an earlier run under a strict umask left closed.
set -euo pipefail

if [ "$#" -ne 3 ]; then
    echo "usage: $(basename "$0") <factory library folder> <preset root> <base>" >&2
    exit 2
fi

# A path without repeated or trailing slashes; none if it has a "." or ".."
# in it: walked folder by folder below, those would reach the folder above.
normalise() {
    local path="$1" part out=""
    local -a parts
    [ -n "$path" ] || return 1
    IFS='/' read -r -a parts <<< "$path"
    for part in "${parts[@]}"; do
        case "$part" in
            "") ;;
            .|..) return 1 ;;
            *) out="$out/$part" ;;
        esac
    done
    case "$path" in
        /*) printf '%s\n' "${out:-/}" ;;
        *) printf '%s\n' "${out#/}" ;;
    esac
}

library="$1"
root="$(normalise "$2")" || { echo "$(basename "$0"): the preset root \"$2\" must not contain . or .. (give it as a plain path)" >&2; exit 2; }
base="$(normalise "$3")" || { echo "$(basename "$0"): the base \"$3\" must not contain . or .. (give it as a plain path)" >&2; exit 2; }

case "$root" in
    "$base"/*) ;;
    *) echo "$(basename "$0"): the preset root $root is not inside $base" >&2; exit 2 ;;
esac
[ -d "$base" ] || { echo "$(basename "$0"): $base is not a folder" >&2; exit 2; }
[ -d "$library" ] || { echo "$(basename "$0"): $library is not a folder" >&2; exit 2; }

# From base down to the root, one folder at a time: a new one gets exactly
# rwxr-xr-x (mkdir -p would give the ones on the way the umask's bits); one
# that exists keeps what it has and gains read and search for everyone.
folder="$base"
IFS='/' read -r -a parts <<< "${root#"$base"/}"
for part in "${parts[@]}"; do
    folder="$folder/$part"
    if [ -d "$folder" ]; then
        chmod a+rx "$folder"
    else
        mkdir "$folder"
        chmod 0755 "$folder"
    fi
done

mkdir -p "$root/User Presets"
chmod 1777 "$root/User Presets"

rm -rf "$root/Factory Presets"
cp -R "$library" "$root/Factory Presets"
chmod -R u=rwX,go=rX "$root/Factory Presets"
