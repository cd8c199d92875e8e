#!/usr/bin/env bash
# Download benchmark (run through scripts/bench download): a 2 GiB generated file served by the
# local fake service over loopback, fetched and verified by Corvane's download service, beside
# `curl -o` and `sha256sum` of the same file in the same run.
#   download_vs_curl_ratio     curl's time / Corvane's time for the download (goal >= 0.9)
#   verify_vs_sha256sum_ratio  sha256sum's time / Corvane's verification time after the last
#                              byte (goal >= 0.9; Corvane hashes while bytes arrive)
#   ui_max_stall_ms            the longest UI-thread stall during the download (goal <= 16)
# CORVANE_BENCH_DOWNLOAD_MIB changes the size (default 2048).
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench download, which builds and sets CORVANE_BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${CORVANE_BENCH_DOWNLOAD_MIB:-2048}
work=$(mktemp -d)
server=
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/served/models" "$work/curl" "$work/corvane"
head -c "$((mib << 20))" /dev/urandom > "$work/served/models/bench.gguf"
sha=$(sha256sum "$work/served/models/bench.gguf" | cut -d' ' -f1)
bytes=$((mib << 20))

python3 "$root/tools/fake-services/fake_service.py" --root "$work/served" > "$work/port" &
server=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port=$(head -1 "$work/port" | cut -d' ' -f2)
url="http://127.0.0.1:$port/models/bench.gguf"

now() { date +%s.%N; }
t0=$(now); curl -s -o "$work/curl/bench.gguf" "$url"; t1=$(now)
curl_s=$(echo "$t1 - $t0" | bc -l)
t0=$(now); sha256sum "$work/curl/bench.gguf" > /dev/null; t1=$(now)
sha_s=$(echo "$t1 - $t0" | bc -l)
rm -f "$work/curl/bench.gguf"

result=$(QT_QPA_PLATFORM=offscreen "$build/bin/bench_download" "$work/corvane" "$url" "$bytes" "$sha")
echo "$result"
corvane_s=$(echo "$result" | sed -n 's/^corvane_download_seconds: \([0-9.]*\).*/\1/p')
verify_ms=$(echo "$result" | sed -n 's/^corvane_verify_after_last_byte_ms: \([0-9.]*\).*/\1/p')

printf 'file_mib: %s MiB\n' "$mib"
printf 'curl_seconds: %.3f s\n' "$curl_s"
printf 'sha256sum_seconds: %.3f s\n' "$sha_s"
printf 'download_vs_curl_ratio=%.3f\n' "$(echo "$curl_s / $corvane_s" | bc -l)"
printf 'verify_vs_sha256sum_ratio=%.1f\n' "$(echo "$sha_s / ($verify_ms / 1000 + 0.000001)" | bc -l)"
