#!/usr/bin/env bash
# A sweep over particle radii as a Slurm job array: every array task is one independent
# orbiscat run on one core. Submit from the folder that is to hold the results:
#   sbatch docs/sweep-slurm.sh
# The geometry and the radii are the two arrays below; ORBISCAT names the program when it is
# not on the PATH.
#SBATCH --job-name=orbiscat-sweep
#SBATCH --array=0-9
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=00:10:00
#SBATCH --output=sweep_%A_%a.log
set -euo pipefail

: "${SLURM_ARRAY_TASK_ID:?submit with sbatch, or set SLURM_ARRAY_TASK_ID to run one task}"
radii_nm=(2 3 4 5 6 8 10 12 16 20)
geometry=(-1 1024 1024 172e-6 172e-6 512.5 512.5 2.0 0.1e-9)
orbiscat=${ORBISCAT:-orbiscat}

task=$SLURM_ARRAY_TASK_ID
if ((task < 0 || task >= ${#radii_nm[@]})); then
  echo "task $task: no radius (the array has ${#radii_nm[@]})" >&2
  exit 2
fi
radius=${radii_nm[task]}

mkdir -p sweep
# The task number fills the %%%% of the name, so every task writes its own file
# (sweep/r_0000.ixa ... sweep/r_0009.ixa) and no two can collide. Without -omod n a task
# that runs a second time stops with exit status 23 instead of overwriting its result.
# The title in each file's header records the radius ("Spheres: R=... nm, ...").
exec "$orbiscat" -rad "${radius}_nm" -onam "sweep/r_%%%%.ixa,$task" = "${geometry[@]}"
