#!/usr/bin/env bash
# epd_serve over HTTP on the simulated panel, with curl as a user would send to it: each case
# starts a service of its own on a free loopback port with a simulator folder of its own, and the
# simulator's summary says what reached the glass.
# Arguments: CASE EPD_SERVE EPD_PANEL SOURCE_DIR
set -euo pipefail
case_name=$1 serve=$2 panel=$3 source=$4
work=$(mktemp -d)
service_pid=
www_pid=
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then kill -KILL "$service_pid"; fi
  if [ -n "$www_pid" ] && kill -0 "$www_pid" 2>/dev/null; then kill -KILL "$www_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
cat_jpg=$source/docs/panel/cat.jpg
scene_jpg=$source/docs/panel/scene.jpg

fail() {
  echo "FAILED: $*"
  [ -f "$work/serve.err" ] && { echo "-- the service's standard error:"; tail -n 20 "$work/serve.err"; }
  exit 1
}

# status_says PATTERN: waits up to 5 s for the service's status to match PATTERN.
status_says() {
  for _ in $(seq 50); do
    curl -sS "$url/status" | grep -q "$1" && return 0
    sleep 0.1
  done
  return 0
}

# start_service [NAME=VALUE...] -- [epd_serve's arguments...]: the service in the background,
# fast virtual time unless the environment says otherwise; sets url once it listens.
start_service() {
  local environment=(EPD_SIM_SPEED=fast "EPD_SIM_OUT=$work/sim")
  while [ "$1" != -- ]; do
    environment+=("$1")
    shift
  done
  shift
  : >"$work/serve.out"
  env "${environment[@]}" "$serve" --port 0 "$@" >"$work/serve.out" 2>"$work/serve.err" &
  service_pid=$!
  for _ in $(seq 100); do
    url=$(sed -n 's/^epd_serve: listening on \(http[^ ]*\)$/\1/p' "$work/serve.out")
    url=${url%/}
    [ -n "$url" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || fail "epd_serve ended before it listened"
    sleep 0.1
  done
  fail "epd_serve did not say where it listens within 10 s"
}

# stop_service: SIGTERM, then the exit status in `ended`.
stop_service() {
  kill -TERM "$service_pid"
  ended=0
  wait "$service_pid" || ended=$?
  service_pid=
}

# request NAME CURL-ARGUMENTS...: the answer's body in $work/NAME.json, its status in `status`.
request() {
  local name=$1
  shift
  status=$(curl -sS --max-time 30 -o "$work/$name.json" -w '%{http_code}' "$@")
}

# expect_answer NAME STATUS TEXT [LABEL]: the answer NAME had this status and holds this text.
expect_answer() {
  local name=$1 want_status=$2 text=$3 label=${4:-$1}
  [ "$status" = "$want_status" ] || fail "$label: status $status, not $want_status: $(cat "$work/$name.json")"
  grep -qF -- "$text" "$work/$name.json" || fail "$label: the answer lacks '$text': $(cat "$work/$name.json")"
}

refresh_rows() {  # kind and ghost pixels of each refresh the simulator recorded
  awk -F '\t' '$1 == "refresh" { print $3, $8 }' "$work/sim/summary.tsv"
}

case "$case_name" in
  policy)
    # The first picture a full refresh, the second a partial one by the policy with no ghost, a
    # box of the glass a region; the glass the service shows is the frame epd_panel draws.
    start_service --
    request first -T "$cat_jpg" "$url/picture"
    expect_answer first 200 '"refresh": "full"'
    request second -T "$scene_jpg" "$url/picture?dither=atkinson&fit=fill"
    expect_answer second 200 '"refresh": "partial"'
    curl -sS -o "$work/glass.png" "$url/glass.png"
    EPD_SIM_SPEED=fast EPD_SIM_OUT="$work/panel-sim" "$panel" show "$scene_jpg" --dither atkinson \
      --fit fill --out "$work/expected.png" 2>/dev/null
    cmp -s "$work/glass.png" "$work/expected.png" || fail "the glass differs from epd_panel's frame"
    request region -T "$cat_jpg" "$url/picture?box=150,20,80,60"
    expect_answer region 200 '"refresh": "partial (region)"'
    request text --data-binary 'Meeting room 2' "$url/text?font=20&align=centre"
    expect_answer text 200 '"done": "text shown"'
    request layout --data-binary $'text "12:30" font=24 align=centre\nline from=0,60 to=249,60' \
      "$url/layout"
    expect_answer layout 200 '"done": "layout shown"'
    request outside --data-binary 'picture /etc/hostname box=0,0,20,20' "$url/layout"
    expect_answer outside 400 'the service reads no picture files for layouts'
    request clear -X POST "$url/clear?full"
    expect_answer clear 200 '"refresh": "full"'
    request status "$url/status"
    expect_answer status 200 '"refreshes": {"full": 2, "partial": 3, "region": 1}'
    expect_answer status 200 '"failure": "none"'
    stop_service
    [ "$ended" = 143 ] || fail "SIGTERM ended the service with status $ended"
    want=$'full 0\npartial 0\npartial 0\npartial 0\npartial 0\nfull 0'
    [ "$(refresh_rows)" = "$want" ] || fail "the refreshes were: $(refresh_rows)"
    grep -qx $'run\tended by SIGTERM' "$work/sim/summary.tsv" || fail "the run did not end by SIGTERM"
    grep -qx $'violations\t0' "$work/sim/summary.tsv" || fail "the protocol checker found violations"
    ;;

  errors)
    # Wrong options name the option; a body that is no picture says so; nothing reaches the glass.
    start_service --
    while IFS='|' read -r method path want_status text; do
      request case -X "$method" --data-binary @"$cat_jpg" "$url$path"
      expect_answer case "$want_status" "$text" "$method $path"
    done <<'EOF'
POST|/picture?fit=bad|400|fit takes fit, fill or none, not 'bad'
POST|/picture?dither=atkinson&dither=bayer|400|dither is given twice
POST|/picture?colour=red|400|unknown option colour for /picture
PUT|/text?fit=fill|400|fit goes with /picture, not with /text
POST|/text?font=9|400|font takes 8, 12, 16, 20, 24
POST|/text?face=/etc/passwd&size=20|400|face takes default
POST|/picture?box=0,0,300,10|400|box takes X,Y,W,H
POST|/nowhere|404|no such path
POST|/status|405|/status takes GET
EOF
    request notpicture --data-binary 'hello' "$url/picture"
    expect_answer notpicture 400 '"error": "the picture: '
    # Over the readers' limits: refused as epd_panel refuses it, with the same line.
    printf 'P4\n40000 40000\n' >"$work/huge.pbm"
    request huge -T "$work/huge.pbm" "$url/picture"
    refusal=$(EPD_SIM_OUT="$work/panel-sim" "$panel" show "$work/huge.pbm" --out "$work/x.png" 2>&1 |
      sed 's/^epd_panel: [^:]*: //') || true
    [[ $refusal == *"too large"* ]] || fail "epd_panel's refusal of the huge picture: $refusal"
    expect_answer huge 400 "\"the picture: $refusal\""
    request status "$url/status"
    expect_answer status 200 '"last_error": "the picture: '
    stop_service
    [ -z "$(refresh_rows)" ] || fail "a refused request reached the glass: $(refresh_rows)"
    ;;

  limits)
    # Bodies over the limit are refused before they are read whole: by their Content-Length, or,
    # chunked, as soon as they pass it.
    start_service -- --picture-bytes 4096
    request large -T "$cat_jpg" "$url/picture"
    expect_answer large 413 'larger than this path takes (4096 bytes)'
    # A request that announces 100 MB and sends none of it is answered at once.
    port=${url##*:}
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'PUT /picture HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n' >&3
    IFS= read -r -t 5 -u 3 line || fail "no answer to a request announcing 100 MB within 5 s"
    [[ $line == "HTTP/1.1 413"* ]] || fail "the announced 100 MB got '$line'"
    exec 3<&-
    request chunked -H 'Transfer-Encoding: chunked' --data-binary @"$cat_jpg" "$url/picture"
    expect_answer chunked 413 'larger than this path takes'
    head -c 70000 /dev/zero | tr '\0' a >"$work/long.txt"
    request text --data-binary @"$work/long.txt" "$url/text"
    expect_answer text 413 'larger than this path takes (65536 bytes)'
    request small -T "$source/tests/golden/panel/$(ls "$source/tests/golden/panel" | head -n 1)" \
      "$url/picture"
    expect_answer small 200 '"done": "picture shown"'
    stop_service
    ;;

  queue)
    # One update under way, one waiting: the third is refused with 429, and the two are done in
    # the order they came.
    start_service EPD_SIM_SPEED=paced EPD_SIM_FULL_MS=3000 EPD_SIM_PARTIAL_MS=1500 -- --queue 1
    (request a -T "$cat_jpg" "$url/picture"; echo "$status" >"$work/a.status") &
    first=$!
    status_says '"controller": "awake"'
    (request b -T "$scene_jpg" "$url/picture"; echo "$status" >"$work/b.status") &
    second=$!
    status_says '"waiting": 1'
    request c -T "$scene_jpg" "$url/picture"
    expect_answer c 429 'the queue of updates is full'
    wait "$first" "$second"
    [ "$(cat "$work/a.status") $(cat "$work/b.status")" = "200 200" ] ||
      fail "the two queued updates answered $(cat "$work/a.status") and $(cat "$work/b.status")"
    grep -qF '"refresh": "full"' "$work/a.json" || fail "the first was not full: $(cat "$work/a.json")"
    grep -qF '"refresh": "partial"' "$work/b.json" || fail "the second was not partial"
    stop_service
    [ "$(refresh_rows)" = $'full 0\npartial 0' ] || fail "the refreshes were: $(refresh_rows)"
    ;;

  token)
    # With a token, every request but the page needs it; the token is never printed; a token file
    # others can read is refused with one line, and so is any address but the loopback without one.
    printf 'not-a-secret-token-for-tests\n' >"$work/token"
    chmod 644 "$work/token"
    refused=0
    EPD_SIM_OUT="$work/sim" "$serve" --port 0 --token "$work/token" >"$work/out" 2>"$work/err" ||
      refused=$?
    [ "$refused" = 2 ] || fail "a token file readable by others: exit $refused"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -q 'readable or writable by others: chmod o-rw' "$work/err" ||
      fail "a token file readable by others: $(cat "$work/err")"
    refused=0
    "$serve" --listen 192.0.2.1 >"$work/out" 2>"$work/err" || refused=$?
    [ "$refused" = 2 ] && grep -q 'needs --token FILE' "$work/err" ||
      fail "another address without a token: exit $refused, $(cat "$work/err")"
    chmod 600 "$work/token"
    start_service -- --token "$work/token"
    request none -T "$cat_jpg" "$url/picture"
    expect_answer none 401 'needs Authorization: Bearer TOKEN'
    curl -sS -D - -o /dev/null "$url/status" | grep -qi '^WWW-Authenticate: Bearer' ||
      fail "a 401 without WWW-Authenticate"
    request wrong -H 'Authorization: Bearer not-a-secret-token-for-test' "$url/status"
    expect_answer wrong 401 'needs Authorization'
    request page "$url/"
    expect_answer page 200 '<form id="picture-form">'
    request right -H 'Authorization: Bearer not-a-secret-token-for-tests' -T "$cat_jpg" \
      "$url/picture"
    expect_answer right 200 '"refresh": "full"'
    stop_service
    ! grep -q 'not-a-secret' "$work/serve.out" "$work/serve.err" || fail "the token was printed"
    [ "$(refresh_rows)" = 'full 0' ] || fail "the refreshes were: $(refresh_rows)"
    ;;

  tls)
    # With a certificate and key the service speaks TLS only; the token goes inside it.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
      -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
    printf 'not-a-secret-token-for-tests\n' >"$work/token"
    chmod 600 "$work/token"
    start_service -- --cert "$work/cert.pem" --key "$work/key.pem" --token "$work/token"
    [[ $url == https://127.0.0.1:* ]] || fail "the service says it listens on $url"
    request picture --cacert "$work/cert.pem" -H 'Authorization: Bearer not-a-secret-token-for-tests' \
      -T "$cat_jpg" "$url/picture"
    expect_answer picture 200 '"refresh": "full"'
    plain=0
    curl -sS --max-time 5 -o /dev/null "http://${url#https://}/status" 2>/dev/null || plain=$?
    [ "$plain" != 0 ] || fail "the TLS service answered plain HTTP"
    stop_service
    [ "$(refresh_rows)" = 'full 0' ] || fail "the refreshes were: $(refresh_rows)"
    ;;

  follow)
    # --follow: the picture a loopback web server serves is shown, then only when its content
    # changes (a conditional request, a file touched but the same), the second a partial refresh;
    # a failure is one line and the glass keeps the last good picture.
    mkdir "$work/www"
    cp "$cat_jpg" "$work/www/picture.jpg"
    : >"$work/www.out"
    (cd "$work/www" && exec /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1) \
      >"$work/www.out" 2>"$work/www.err" &
    www_pid=$!
    www=
    for _ in $(seq 100); do
      www=$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/www.out")
      [ -n "$www" ] && break
      sleep 0.1
    done
    [ -n "$www" ] || fail "the loopback web server did not start"
    wait_refreshes() {  # COUNT: until the simulator has recorded this many refreshes (10 s)
      for _ in $(seq 100); do
        [ "$(refresh_rows | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
      done
      fail "$1 refreshes were not recorded within 10 s: $(refresh_rows)"
    }
    start_service -- --follow "http://127.0.0.1:$www/picture.jpg" --every 1s
    wait_refreshes 1
    touch -d "@$(($(date +%s) + 5))" "$work/www/picture.jpg"  # modified, the same content
    sleep 3
    [ "$(refresh_rows)" = 'full 0' ] || fail "an unchanged picture was shown again: $(refresh_rows)"
    grep -q '"GET /picture.jpg HTTP/1.1" 304' "$work/www.err" || fail "no conditional request got 304"
    cp "$scene_jpg" "$work/www/picture.jpg"
    touch -d "@$(($(date +%s) + 10))" "$work/www/picture.jpg"
    wait_refreshes 2
    rm "$work/www/picture.jpg"
    for _ in $(seq 50); do
      grep -q 'follow http://.*: HTTP status 404; the glass kept' "$work/serve.err" && break
      sleep 0.1
    done
    grep -q 'HTTP status 404; the glass kept' "$work/serve.err" || fail "a 404 was not said"
    curl -sS -o "$work/glass.png" "$url/glass.png"
    EPD_SIM_SPEED=fast EPD_SIM_OUT="$work/panel-sim" "$panel" show "$scene_jpg" \
      --out "$work/expected.png" 2>/dev/null
    cmp -s "$work/glass.png" "$work/expected.png" || fail "the glass is not the last good picture"
    stop_service
    kill "$www_pid"
    wait "$www_pid" || true
    www_pid=
    [ "$(refresh_rows)" = $'full 0\npartial 0' ] || fail "the refreshes were: $(refresh_rows)"
    ;;

  slow)
    # A client sending a byte a second is dropped once its request has taken longer than
    # --request-seconds; the service goes on answering.
    start_service -- --request-seconds 2 --idle-seconds 5
    port=${url##*:}
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'PUT /picture HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n' >&3
    dropped=
    for second in $(seq 10); do
      printf x >&3 2>/dev/null || { dropped=$second; break; }
      got=0
      IFS= read -r -t 1 -u 3 line || got=$?
      # A read that ends before its second is up: the connection was closed.
      if [ "$got" -lt 128 ]; then
        dropped=$second
        break
      fi
    done
    exec 3<&- 3>&- || true
    [ -n "$dropped" ] && [ "$dropped" -le 5 ] || fail "a client sending a byte a second was not dropped within 5 s"
    request status "$url/status"
    expect_answer status 200 '"controller": "asleep"'
    stop_service
    ;;

  signal)
    # SIGTERM during a refresh: the refresh ends and is answered, the controller sleeps, the
    # service ends by the signal.
    start_service EPD_SIM_SPEED=paced EPD_SIM_FULL_MS=2000 --
    (request a -T "$cat_jpg" "$url/picture"; echo "$status" >"$work/a.status") &
    sender=$!
    status_says '"controller": "awake"'
    stop_service
    wait "$sender"
    [ "$ended" = 143 ] || fail "SIGTERM ended the service with status $ended"
    [ "$(cat "$work/a.status")" = 200 ] || fail "the update under way answered $(cat "$work/a.status")"
    grep -qF '"refresh": "full"' "$work/a.json" || fail "the update under way: $(cat "$work/a.json")"
    grep -qx $'state\tasleep' "$work/sim/summary.tsv" || fail "the controller was left awake"
    grep -qx $'run\tended by SIGTERM' "$work/sim/summary.tsv" || fail "the run did not end by SIGTERM"
    [ "$(refresh_rows)" = 'full 0' ] || fail "the refreshes were: $(refresh_rows)"
    ;;

  failure)
    # A busy timeout or a failed transfer is an error in the answer and in the status, never a
    # success, and the glass is no longer taken as known.
    while IFS='|' read -r fault text; do
      start_service EPD_SIM_FAULTS="$fault" "EPD_SIM_OUT=$work/sim-$fault" --
      request "$fault" -T "$cat_jpg" "$url/picture"
      expect_answer "$fault" 502 "$text"
      request status "$url/status"
      expect_answer status 200 "\"failure\": \"$text"
      expect_answer status 200 '"glass_known": false'
      stop_service
    done <<'EOF'
busy|the panel stayed busy
transfer|an SPI transfer to the panel failed
EOF
    refused=0
    EPD_SIM_FAULTS=setup EPD_SIM_OUT="$work/sim2" "$serve" --port 0 >"$work/out" 2>"$work/err" ||
      refused=$?
    [ "$refused" = 3 ] && grep -q 'the GPIO library could not be set up; not serving' "$work/err" ||
      fail "a failed set-up: exit $refused, $(cat "$work/err")"
    ;;

  owner)
    # While the service holds the panel, epd_panel without --out, the clock and the Python module
    # are refused at once with the line that says where to send; --out still draws, and the panel
    # is free again once the service ends. Arguments after SOURCE_DIR: EPD_CLOCK [PYTHONPATH].
    clock=$5 python_path=${6:-}
    start_service --
    pid=$service_pid
    held="the panel is held by epd_serve (pid $pid) at $url: send to it (docs/service.md)"
    sim=(env EPD_SIM_SPEED=fast "EPD_SIM_OUT=$work/sim")
    refused_by() {  # LABEL WANT-STATUS COMMAND...: the command fails so, naming the service
      local label=$1 want=$2 got=0
      shift 2
      "$@" >"$work/refused.out" 2>"$work/refused.err" || got=$?
      [ "$got" = "$want" ] && grep -qF -- "$held" "$work/refused.err" ||
        fail "$label while the service runs: exit $got, $(cat "$work/refused.err")"
      grep -q 'waiting up to' "$work/refused.err" && fail "$label waited for the panel's lock"
      return 0
    }
    refused_by "epd_panel text" 3 "${sim[@]}" "$panel" text hello
    refused_by "epd_clock" 1 "${sim[@]}" "$clock" 1
    if [ -n "$python_path" ]; then
      # Under the sanitizers the module needs their runtimes first (EPD_TEST_PRELOAD, from CMake).
      preload=()
      [ -n "${EPD_TEST_PRELOAD:-}" ] && preload=("LD_PRELOAD=$EPD_TEST_PRELOAD" ASAN_OPTIONS=detect_leaks=0)
      refused_by "the Python module" 1 "${sim[@]}" "${preload[@]}" "PYTHONPATH=$python_path" \
        /usr/bin/python3 -c \
        'import epd213; epd213.Panel()'
      grep -q '^epd213.SetupError: ' "$work/refused.err" || fail "Python: $(cat "$work/refused.err")"
    fi
    "${sim[@]}" "$panel" text hello --out "$work/drawn.png" || fail "epd_panel --out was refused"
    request still "$url/status"
    expect_answer still 200 '"updates": 0'
    stop_service
    "${sim[@]}" "$panel" text hello 2>"$work/after.err" ||
      fail "epd_panel after the service ended: $(cat "$work/after.err")"
    ;;

  *)
    fail "no case $case_name"
    ;;
esac
echo "epd_serve $case_name: passed"
