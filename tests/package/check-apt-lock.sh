#!/usr/bin/env bash
# check-apt-lock.sh SCRIPT...
#
# Every apt-get that a script runs waits for the package lock rather than
# failing at once while another apt-get holds it: each command line that
# calls apt-get (comments aside) passes DPkg::Lock::Timeout, itself or
# through the script's "${lock[@]}".
set -uo pipefail
failures=0

for script in "$@"; do
    while IFS= read -r line; do
        number="${line%%:*}" text="${line#*:}"
        code="${text%%#*}"
        [[ $code =~ (^|[^[:alnum:]_-])apt-get[[:space:]] ]] || continue
        if [[ $code != *Lock::Timeout* && $code != *'"${lock[@]}"'* ]]; then
            echo "FAIL: $script:$number runs apt-get without waiting for the lock: $text" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -n "apt-get" "$script")
done

[ $failures -eq 0 ] && echo "every apt-get waits for the package lock"
exit $((failures > 0))
