#!/usr/bin/env bash
# Starts or stops a private PulseAudio server with a null sink whose monitor is the default
# capture source, so the real sound path can be tested on a machine without a sound card. For
# the sound card choice a second null sink (qx_aux, at 48 000 Hz) and named ALSA devices come
# with it: qx_aux and qx_aux_monitor play to and record from that sink, and qx_only44100 is an
# output that takes 44 100 Hz alone.
#   tools/sound-server.sh start DIR   (prints the environment to export)
#   tools/sound-server.sh stop DIR
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
case "$action" in
start)
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cat >"$dir/home/.asoundrc" <<'EOF'
pcm.qx_aux {
    type pulse
    device qx_aux
}
pcm.qx_aux_monitor {
    type pulse
    device qx_aux.monitor
}
pcm.qx_only44100 {
    type a52
    slavepcm "pulse"
    rate 44100
}
EOF
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
  pulseaudio -D --exit-idle-time=-1 --system=false --disallow-exit --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.2
  done
  pactl info >/dev/null 2>&1 || { echo "sound server did not start" >&2; exit 1; }
  pactl load-module module-null-sink sink_name=qx_null rate=44100 channels=2 >/dev/null
  pactl load-module module-null-sink sink_name=qx_aux rate=48000 channels=2 >/dev/null
  pactl set-default-sink qx_null
  pactl set-default-source qx_null.monitor
  echo "export HOME='$dir/home' XDG_RUNTIME_DIR='$dir/runtime'"
  ;;
stop)
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" pulseaudio --kill >/dev/null 2>&1 || true
  ;;
esac
