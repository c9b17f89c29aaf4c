#!/usr/bin/env bash
# Benchmarks of the whole gauge under Wine on the build tree's virtual display, printed as a
# table (not a test: nothing here passes or fails on a figure).
#
#   (a) latency from the module changing the airspeed to the first frame on the screen whose
#       needle shows it: median and 95th percentile over CHANGES changes between 60 and 150 kt
#   (b) the gauge's CPU time per second with the link up (steady, and with the demo flight) and
#       with it down, from /proc/PID/stat of its Wine process; the module double's and the
#       wineserver's beside it
#   (c) time from starting the process to its first frame on the screen, over STARTS starts
#   (d) exchanges per second that the polling worker reaches against the module double
#   (e) a module that stops answering for 3 s while the link stays up, HANGS times: from its last
#       answer to the lamp on the screen, from its next answer to the lamp gone (median, max)
#
#   gauge_bench.sh [CHANGES] [STARTS] [HANGS]   (defaults 240, 7 and 12; scripts/bench.sh runs it)
CHANGES=${1:-240}
STARTS=${2:-7}
HANGS=${3:-12}
. "$(dirname "$0")/wine_lib.sh"

ticks_per_s=$(getconf CLK_TCK)
rows=()
row() { rows+=("$(printf '%-72s %s' "$1" "$2")"); }

# The wineserver of this prefix: its working directory is the server directory named after the
# prefix's device and inode.
wineserver_pid() {
  local tag pid
  tag=$(stat -c '%d %i' "$WINEPREFIX" | awk '{ printf "server-%x-%x", $1, $2 }')
  for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
    case $(readlink "/proc/$pid/cwd" 2>/dev/null) in */"$tag") echo "$pid"; return ;; esac
  done
}

# The Linux process that runs the Windows program started as process $1: that one, or on a
# platform in a system of its own (QUILL_WINE_PLATFORM) Wine's loader below the process that
# entered the system for it.
program_process() {
  local p=$1 c
  for _ in 1 2 3 4; do
    case $(readlink "/proc/$p/exe" 2>/dev/null) in
      */wine | */wine64 | */wine*-preloader) echo "$p"; return ;;
    esac
    c=$(cat /proc/"$p"/task/*/children 2>/dev/null | awk '{ print $1; exit }')
    [ -n "$c" ] || break
    p=$c
  done
  echo "$1"
}

# Median and 95th percentile (nearest rank), min, max and count of the numbers on standard input.
stats() {
  sort -n | awk '{ v[++n] = $1 } END {
    if (!n) { print "none"; exit }
    m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    r = int(0.95 * n + 0.999999); if (r < 1) r = 1
    printf "%.2f %.2f %.2f %.2f %d\n", m, v[r], v[1], v[n], n }'
}

echo "bench: ${CHANGES} airspeed changes, ${STARTS} starts, ${HANGS} hangs; under Wine (${QUILL_WINE_PLATFORM:-wine8}, Direct3D 9 by ${QUILL_D3D9:-wined3d}), software rendering on Xvfb"

# ---- (c) start to first frame ---------------------------------------------------------------
# Without a module the first frame carries the red lamp. The window's frame is placed at
# (100, 100); its client area's origin is found once.
START_TEXT='[system]\r\nlight = 0\r\nPosWindowX = 100\r\nPosWindowY = 100\r\nOffset = $9000\r\n'
gauge_dir start-probe
printf "$START_TEXT" >"$dir/Tarnwick.ini"
start_gauge start-probe
read_window start-probe
close_gauge start-probe
: >"$runs_root/start-ms"
for ((i = 1; i <= STARTS; i++)); do
  name=start-$i
  gauge_dir "$name"
  printf "$START_TEXT" >"$dir/Tarnwick.ini"
  start_watch "$runs_root/$name.watch" "@$win_clientorigin" lamp
  t0=${EPOCHREALTIME/./}
  launch_gauge "$name"
  deadline=$((SECONDS + 30))
  until grep -q ' lamp on ' "$runs_root/$name.watch"; do
    [ $SECONDS -lt $deadline ] || fail "start $i: no first frame within 30 s"
    sleep 0.05
  done
  stop_watch
  awk -v t0="$t0" '$4 == "on" { printf "%.1f\n", ($1 - t0) / 1000; exit }' \
    "$runs_root/$name.watch" >>"$runs_root/start-ms"
  list_gauge_windows
  gauge_wpid[$name]=$window_pids
  close_gauge "$name"
done
read -r s_med s_p95 s_min s_max s_n < <(stats <"$runs_root/start-ms")
# What starting any program costs under Wine here: a run of the probe, start to end.
for ((i = 1; i <= STARTS; i++)); do
  t0=${EPOCHREALTIME/./}
  "$WINE_BIN" "$PROBE_EXE" atoms none </dev/null >/dev/null 2>&1
  echo "$(((${EPOCHREALTIME/./} - t0) / 1000))"
done >"$runs_root/trivial-ms"
read -r t_med _ t_min t_max _ < <(stats <"$runs_root/trivial-ms")

# ---- one gauge linked to a module for (a), (b), (d) ----------------------------------------
gauge_dir main
printf '[system]\r\nlight = 0\r\nPosWindowX = 0\r\nPosWindowY = 0\r\nOffset = $9000\r\n' >"$dir/Tarnwick.ini"
# Wine's fps trace prints the rate of presented frames about once a second.
start_gauge main WINEDEBUG=fps
fps_log=$runs_root/gauge-main.out
start_module --ias 60
expect_polling main 1 10
expect_needle main 60 5000 "linked"
ws_pid=$(wineserver_pid)
gauge_proc=$(program_process "${gauge_lpid[main]}")
module_proc=$(program_process "$module_pid")

# ---- (d) exchanges per second -----------------------------------------------------------------
sleep 5
now_t=$(log_time "$(tail -n 1 "$module_log" | tr -d '\r')")
tr -d '\r' <"$module_log" | grep -F "block=FsasmLib:IPC:${gauge_wpid[main]}:" | awk -v to="$now_t" '
  { t = substr($1, 3) + 0; if (t > to - 5 && t <= to) n[int(to - t)]++ }
  END { for (s = 0; s < 5; s++) print n[s] + 0 }' | stats >"$runs_root/rate"
read -r r_med _ r_min r_max _ <"$runs_root/rate"

# ---- (b) CPU per second ---------------------------------------------------------------------
# ms of CPU per second of each Linux process named, over the seconds given last; for the first
# (the gauge) also how much of it went to Wine's Direct3D command-stream thread and to the
# software rasteriser's threads, and the rest (the gauge's own threads and Wine's others): the
# shares of its threads' tick counts, applied to the process's total (this kernel's per-thread
# ticks add up to more than the process's own figure).
thread_ticks() { # pid name-pattern
  local t sum=0 comm
  for t in /proc/"$1"/task/*; do
    comm=$(cat "$t/comm" 2>/dev/null) || continue
    case $comm in $2) sum=$((sum + $(awk '{ print $14 + $15 }' "$t/stat" 2>/dev/null || echo 0))) ;; esac
  done
  echo "$sum"
}
cpu_window() {
  local pids=("$@") secs=${pids[-1]} a=() b p i out= cs0 lp0 all0 cs1 lp1 all1
  unset 'pids[-1]'
  for p in "${pids[@]}"; do a+=("$(cpu_ticks "$p" 2>/dev/null || echo 0)"); done
  cs0=$(thread_ticks "${pids[0]}" "$CS_THREADS") lp0=$(thread_ticks "${pids[0]}" 'llvmpipe-*')
  all0=$(thread_ticks "${pids[0]}" '*')
  sleep "$secs"
  cs1=$(thread_ticks "${pids[0]}" "$CS_THREADS") lp1=$(thread_ticks "${pids[0]}" 'llvmpipe-*')
  all1=$(thread_ticks "${pids[0]}" '*')
  for i in "${!pids[@]}"; do
    b=$(cpu_ticks "${pids[$i]}" 2>/dev/null || echo 0)
    out+="$(awk -v a="${a[$i]}" -v b="$b" -v t="$ticks_per_s" -v s="$secs" 'BEGIN { printf "%.0f", (b - a) * 1000 / t / s }') "
  done
  echo "$out$(awk -v c="$((cs1 - cs0))" -v l="$((lp1 - lp0))" -v n="$((all1 - all0))" \
    -v total="${out%% *}" 'BEGIN { if (n <= 0) n = 1; c = total * c / n; l = total * l / n
      printf "%.0f %.0f %.0f", c, l, total - c - l }')"
}
CPU_S=10
# The Direct3D 9's own threads: wined3d's command stream, or DXVK's (its command stream, its
# submission and presentation queues).
CS_THREADS='wined3d_cs'
[ "${QUILL_D3D9:-wined3d}" != dxvk ] || CS_THREADS='dxvk-*'
# The trace's line count now, and the median rate in the lines written since such a mark.
fps_mark() { wc -l <"$fps_log" | tr -d ' '; }
fps_since() {
  # wglSwapBuffers under wined3d; Wine 10 traces a Vulkan present (DXVK's) the same way.
  tail -n +"$(($1 + 1))" "$fps_log" | tr -d '\r' | sed -n 's/.* @ approx \([0-9.]*\)fps.*/\1/p' |
    stats | awk '{ print $1 }'
}
per_frame() { awk -v c="$1" -v f="$2" 'BEGIN { if (f > 0) printf "%.1f", c / f; else print "-" }'; }
fps_from=$(fps_mark)
read -r cpu_up cpu_up_module cpu_up_server up_cs up_lp up_rest < <(cpu_window "$gauge_proc" "$module_proc" "${ws_pid:-0}" $CPU_S)
fps_up=$(fps_since "$fps_from")
control "flight demo"
fps_from=$(fps_mark)
read -r cpu_fly cpu_fly_module cpu_fly_server fly_cs fly_lp fly_rest < <(cpu_window "$gauge_proc" "$module_proc" "${ws_pid:-0}" $CPU_S)
fps_fly=$(fps_since "$fps_from")
control "flight stop" "set 0x02BC 60kt"
expect_needle main 60 5000 "before the latency run"

# ---- (a) latency ------------------------------------------------------------------------------
# The probe watches the needle at both speeds: fact 0 is 60 kt, fact 1 is 150 kt.
WATCH_MS=$((CHANGES * 250 + 10000)) start_watch "$runs_root/latency.watch" "${gauge_wpid[main]}" \
  "needle:$(needle_angle 60)" "needle:$(needle_angle 150)"
base_line=$module_commands
: >"$runs_root/writes"
for ((i = 1; i <= CHANGES; i++)); do
  knots=150
  [ $((i % 2)) -eq 0 ] && knots=60
  w=${EPOCHREALTIME/./}
  echo "set 0x02BC ${knots}kt" >>"$module_control"
  echo "$((base_line + i)) $knots $w" >>"$runs_root/writes"
  # 150 to 250 ms apart, so that changes fall at every phase of the gauge's loop.
  sleep "0.$((150 + RANDOM % 100))"
done
module_commands=$((base_line + CHANGES))
sleep 0.5
stop_watch
# When the module applied each change, on the realtime clock: its log's t= stamps run on its own
# clock, whose offset to the realtime clock is the smallest gap from a write to its application
# (the module takes a command within about a millisecond of its write, so over hundreds of
# writes the smallest gap is close to nothing).
tr -d '\r' <"$module_log" | sed -n 's/^t=\([0-9.]*\) control line=\([0-9]*\) cmd="set 0x02BC [0-9]*kt" ok$/\2 \1/p' \
  >"$runs_root/applied"
awk '
  FILENAME == ARGV[1] { applied[$1] = $2 * 1e6; next }
  FILENAME == ARGV[2] { line[++n] = $1; knots[n] = $2; wrote[n] = $3; next }
  { t[++m] = $1; fact[m] = $2; state[m] = $4 }
  END {
    offset = ""; first = ""; second = ""
    for (i = 1; i <= n; i++) if (line[i] in applied) {
      d = applied[line[i]] - wrote[i]
      if (offset == "" || d < offset) offset = d
      if (i <= n / 2) { if (first == "" || d < first) first = d }
      else if (second == "" || d < second) second = d
    }
    # The same offset from either half of the run: the two clocks keep step.
    printf "drift %.3f\n", (second - first) / 1000
    j = 1
    for (i = 1; i <= n; i++) {
      if (!(line[i] in applied)) { missed++; continue }
      at = applied[line[i]] - offset
      printf "apply %.3f\n", (at - wrote[i]) / 1000
      want = (knots[i] == 150) ? 1 : 0
      limit = (i < n && (line[i + 1] in applied)) ? applied[line[i + 1]] - offset : 1e30
      while (j <= m && t[j] <= at) j++
      seen = 0
      for (k = j; k <= m && t[k] < limit; k++)
        if (fact[k] == want && state[k] == "on") { printf "latency %.3f\n", (t[k] - at) / 1000; seen = 1; break }
      if (!seen) missed++
    }
    printf "missed %d\n", missed + 0
  }' "$runs_root/applied" "$runs_root/writes" "$runs_root/latency.watch" >"$runs_root/latency" 2>&1 ||
  fail "latency analysis: $(tail -n 3 "$runs_root/latency")"
read -r l_med l_p95 l_min l_max l_n < <(sed -n 's/^latency //p' "$runs_root/latency" | stats)
read -r a_med a_p95 _ a_max _ < <(sed -n 's/^apply //p' "$runs_root/latency" | stats)
l_missed=$(sed -n 's/^missed //p' "$runs_root/latency")
l_drift=$(sed -n 's/^drift //p' "$runs_root/latency")

# ---- (e) stale readings ---------------------------------------------------------------------
control "set 0x02BC 60kt"
expect_needle main 60 5000 "before the hangs"
for ((i = 1; i <= HANGS; i++)); do
  knots=150
  [ $((i % 2)) -eq 0 ] && knots=60
  measure_hang main 3000 "$knots"
  sleep "0.$((200 + RANDOM % 300))"
done
hang_figures >"$runs_root/hangs"
read -r h_on_med _ _ h_on_max _ < <(awk '{ print $2 }' "$runs_root/hangs" | stats)
read -r h_off_med _ _ h_off_max _ < <(awk '{ print $4 }' "$runs_root/hangs" | stats)
read -r h_nd_med _ _ h_nd_max h_n < <(awk '{ print $6 }' "$runs_root/hangs" | stats)
h_new=$(grep -c ' new$' "$runs_root/hangs")

# ---- (b) link down ----------------------------------------------------------------------------
stop_module
expect_lamp main on 5000 "module gone"
sleep 1
fps_from=$(fps_mark)
read -r cpu_down _ cpu_down_server down_cs down_lp down_rest < <(cpu_window "$gauge_proc" "$gauge_proc" "${ws_pid:-0}" $CPU_S)
fps_down=$(fps_since "$fps_from")
close_gauge main

# ---- table --------------------------------------------------------------------------------------
row "(a) module sets airspeed -> needle on screen, median" "$l_med ms"
row "(a) module sets airspeed -> needle on screen, 95th percentile" "$l_p95 ms"
row "(a)   min / max / changes seen / missed" "$l_min / $l_max ms / $l_n / $l_missed"
row "(a)   driver's write -> module applied it, median / max" "$a_med / $a_max ms"
row "(a)   module clock to realtime: offset from 2nd half - from 1st half" "$l_drift ms"
row "(b) gauge CPU per second, link up, steady airspeed" "$cpu_up ms/s"
row "(b) gauge CPU per second, link up, demo flight" "$cpu_fly ms/s"
row "(b) gauge CPU per second, link down (lamp)" "$cpu_down ms/s"
row "(b)   of which Wine's Direct3D thread, up / demo / down" "$up_cs / $fly_cs / $down_cs ms/s"
row "(b)   of which the software rasteriser, up / demo / down" "$up_lp / $fly_lp / $down_lp ms/s"
row "(b)   the rest (gauge's threads, Wine's others), up / demo / down" "$up_rest / $fly_rest / $down_rest ms/s"
row "(b)   frames presented per second, up / demo / down" "$fps_up / $fps_fly / $fps_down"
row "(b)   gauge CPU per frame, up / demo / down" "$(per_frame "$cpu_up" "$fps_up") / $(per_frame "$cpu_fly" "$fps_fly") / $(per_frame "$cpu_down" "$fps_down") ms"
row "(b)   up / down" "$(awk -v a="$cpu_up" -v b="$cpu_down" 'BEGIN { printf (b > 0) ? "%.2f" : "-", a / b }')"
row "(b)   module double, link up steady / demo" "$cpu_up_module / $cpu_fly_module ms/s"
row "(b)   wineserver, link up steady / demo / down" "${cpu_up_server:--} / ${cpu_fly_server:--} / ${cpu_down_server:--} ms/s"
row "(c) process start -> first frame, median of $s_n" "$s_med ms"
row "(c)   min / max" "$s_min / $s_max ms"
row "(c)   a trivial program under Wine, start to end, median (min / max)" "$t_med ms ($t_min / $t_max)"
row "(d) polling worker exchanges per second, median of 5 s" "$r_med"
row "(d)   min / max" "$r_min / $r_max"
row "(e) module's last answer -> lamp on the screen, median / max of $h_n hangs" "$h_on_med / $h_on_max ms"
row "(e) module's next answer -> lamp gone, median / max" "$h_off_med / $h_off_max ms"
row "(e) module's next answer -> needle at its airspeed, median / max" "$h_nd_med / $h_nd_max ms"
row "(e)   hangs that cost the connection" "$h_new"
echo
printf '%-72s %s\n' "figure" "value"
printf '%s\n' "${rows[@]}"
