#!/usr/bin/env bash
# Checks the Windows program file: a 64-bit console executable that imports
# only DLLs that come with every Windows, so that it runs as it is copied.
# Usage: program_file_test.sh <program.exe>
set -euo pipefail
program="$1"

kind="$(file -b "$program")"
case "$kind" in
  "PE32+ executable (console) x86-64"*) ;;
  *)
    echo "not a 64-bit Windows console program: $kind" >&2
    exit 1
    ;;
esac

# Windows' own DLLs that the program, OpenSSL and the C runtime call.
system_dlls=" kernel32.dll user32.dll advapi32.dll ws2_32.dll ole32.dll oleaut32.dll crypt32.dll msvcrt.dll "
status=0
while read -r dll; do
  if [[ "$system_dlls" != *" ${dll,,} "* ]]; then
    echo "imports a DLL that Windows does not ship: $dll" >&2
    status=1
  fi
done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
exit "$status"
