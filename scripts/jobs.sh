# Sourced by the scripts: VURO_JOBS bounds the jobs of every step (build, tests, fuzzing), by
# default one per core.
VURO_JOBS=${VURO_JOBS:-$(nproc)}
if ! [[ "$VURO_JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "${0##*/}: VURO_JOBS must be a whole number of jobs, 1 or more (it is '$VURO_JOBS')." >&2
  exit 2
fi
export VURO_JOBS
