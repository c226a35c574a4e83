# Sourced by tools/run and tools/screenshot, inside a mount namespace of their own.
#
# private_tmp OVER KEEP...
# Lays OVER over /tmp: a directory (on a tmpfs of the caller's) by path, or else a fresh
# tmpfs, OVER being its name in the mount table. Whatever the run's programs leave in /tmp
# then ends with the namespace, and the host's /tmp never changes. What the run needs from
# the host's /tmp is bound back in from a handle on the old one: each KEEP that lies there
# (a checkout, a build or state directory, the X server's sockets, the X authority file),
# through its top entry under /tmp, with the mounts inside it. A KEEP that is empty,
# missing or outside /tmp is passed over.
private_tmp() {
    local over keep entry
    over=$1
    shift
    # The old /tmp stays reachable as /proc/$$/fd/8 while the new one covers it.
    exec 8< /tmp
    case $over in
        /*) chmod 1777 "$over"; mount --rbind "$over" /tmp ;;
        *) mount -t tmpfs -o mode=1777 "$over" /tmp ;;
    esac
    for keep in "$@"; do
        case $keep in
            /tmp/?*) ;;
            *) continue ;;
        esac
        entry=${keep#/tmp/}
        entry=${entry%%/*}
        [ -e "/proc/$$/fd/8/$entry" ] && [ ! -e "/tmp/$entry" ] || continue
        if [ -d "/proc/$$/fd/8/$entry" ]; then mkdir "/tmp/$entry"; else : > "/tmp/$entry"; fi
        # The path as given: made canonical, it would name the new /tmp.
        mount --no-canonicalize --rbind "/proc/$$/fd/8/$entry" "/tmp/$entry"
    done
    exec 8<&-
}
