#!/usr/bin/env bash
# Enhancement benchmark (scripts/bench enhance): the whole enhancement of a 200-character prompt
# through the dialog, the strategy, the loader and the helper on a random 0.5B-shaped Q8_0 model
# steered to a known five-field reply, with 2 helper threads (CORVANE_BENCH_THREADS overrides).
# The steering makes the reply one token, so the times are those of the prompt's evaluation and
# of our own code, which is what this benchmark is about; generation speed is the engine
# benchmark's. Prints "name: value unit" lines, then the first-piece times warm and cold.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
threads=${CORVANE_BENCH_THREADS:-2}
for f in "$build/bin/corvane-engine" "$build/bin/make-test-model" "$build/bin/enhance-bench"; do
  [[ -x "$f" ]] || { echo "bench enhance: $f is missing (is the llama.cpp runtime provisioned?)" >&2; exit 1; }
done

reply='{"role":"You are an engineering manager who writes clear release emails to a team.","context":"The release date moved and each group has work to finish this week.","task":"Write an email to my team about the new release schedule: explain why the date moved, list what each group must finish this week, and ask them to reply with any blockers by Friday afternoon","answer_shape":"A short email with a greeting, one paragraph on the new date, a list per group, and a closing request","answer_quality":"Clear, friendly and specific about the work each group owns"}'
model="$root/.deps/bench/steered-0.5b-q8_0.gguf"
if [[ ! -f "$model" || "$(cat "$model.reply" 2>/dev/null)" != "$reply" ]]; then
  mkdir -p "$(dirname "$model")"
  "$build/bin/make-test-model" --size 0.5b --type q8_0 --seed 1 --steer "$reply" --out "$model"
  printf '%s' "$reply" > "$model.reply"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The helper's events are copied aside for its own prompt and generation figures.
cat > "$work/engine" <<WRAP
#!/bin/sh
"$build/bin/corvane-engine" "\$@" | tee -a "$work/events.jsonl"
WRAP
chmod +x "$work/engine"

echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg) processes"
echo "threads: $threads threads"
CORVANE_ENGINE="$work/engine" CORVANE_ENGINE_THREADS="$threads" CORVANE_BENCH_REPLY="$reply" \
  QT_QPA_PLATFORM=offscreen "$build/bin/enhance-bench" --model "$model" --events "$work/events.jsonl"
