# Sourced by the scripts that run Windows programs under Wine: a throw-away Wine prefix, with no
# display and no Wine chatter, removed again by stop_wine (which the caller traps on EXIT).
# Wine's own scratch folder (its server socket) goes there too, so nothing is left behind.

wine_home=$(mktemp -d)
mkdir "$wine_home/prefix" "$wine_home/tmp"

# Wine maps Windows file names to the system's through the locale, so non-ASCII names need a
# UTF-8 one even where none is set (a bare Debian system has none).
in_wine_env() {
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$wine_home/prefix" TMPDIR="$wine_home/tmp" \
        LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}

stop_wine() {
    in_wine_env wineserver -k 2>/dev/null || true
    in_wine_env wineserver -w 2>/dev/null || true
    rm -rf "$wine_home"
}

# One server for the whole run, so that each program starts quickly.
start_wine() {
    in_wine_env wineserver -p </dev/null >/dev/null 2>&1
    if ! in_wine_env wineboot --init >"$wine_home/wineboot.log" 2>&1; then
        cat "$wine_home/wineboot.log" >&2
        return 1
    fi
}
