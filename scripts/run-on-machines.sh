#!/usr/bin/env bash
# Runs job files on several machines with GNU parallel over ssh: one
# `vidconv --run-job JOB` (or dvdconv's) per job file, as many at once on a
# machine as its entry says. Make the job files first, in the folder the
# jobs' relative paths start from:
#
#   vidconv --convert --profile NAME --output out --export-jobs jobs clips/*.mp4
#   scripts/run-on-machines.sh --machines 2/alice@nodeA,2/nodeB jobs/*.json
#
# Usage: run-on-machines.sh --machines LIST [OPTION...] JOB...
#   --machines LIST   parallel's sshlogins, comma-separated: host, user@host,
#                     N/host (N jobs at once there), ":" (this machine)
#   --joblog FILE     parallel's job log: a line per job with its machine
#                     and exit status (default: run-on-machines.joblog)
#   --retries K       run a failed job again up to K more times, each time on
#                     another machine when there is one (a machine that is
#                     down fails its jobs with 255); parallel's --retries K+1
#   --resume-failed   run only the jobs that the job log records as failed, and
#                     those not run yet; give the same jobs in the same order
#   --transfer        the machines share no storage with this one: each job
#                     file and the job's input are copied to a private folder
#                     on the machine, the output comes back to the same path
#                     here, and the copies there are removed. The job files
#                     and the jobs' inputs and outputs must then be relative
#                     paths below the current folder.
#   --ssh COMMAND     how to reach a machine (default "ssh"), for instance
#                     "ssh -F FILE" for a private ssh configuration
#   --program PATH    the converter on the machines (default "vidconv", looked
#                     up on their PATH; an absolute path to a build tree's
#                     bin/vidconv works too: it finds its profiles beside it)
#   --accept-version-change
#                     passed on to --run-job: run jobs made with another
#                     transcoder version
#
# Without --transfer every machine must see the current folder and every path
# in the jobs at the same place (shared storage); each job runs in the same
# current folder as here. A job's profile travels inside the job file, so the
# machines need no profile files of their own.
#
# Standard output: each job's "STATUS<TAB>OUTPUT" line, as `--convert` prints
# it; the converters' messages go to standard error. Exit status: parallel's:
# 0 when every job succeeded, 1-100 the number of failed jobs, 101 more than
# 100, 255 another error (2 for a usage error of this script).
# Needs GNU parallel here, and rsync here and on the machines for --transfer
# (scripts/install-deps.sh installs them).
set -euo pipefail

usage() {
  sed -n '/^# Usage:/,/^#$/{s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

# One word for the remote shell, whatever characters it holds.
shell_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

machines=
joblog=run-on-machines.joblog
retries=
resume=false
transfer=false
ssh_command=ssh
program=vidconv
program_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --machines | --joblog | --retries | --ssh | --program)
      [ $# -ge 2 ] || { echo "run-on-machines: $1 needs a value" >&2; usage; }
      case $1 in
        --machines) machines=$2 ;;
        --joblog) joblog=$2 ;;
        --retries) retries=$2 ;;
        --ssh) ssh_command=$2 ;;
        --program) program=$2 ;;
      esac
      shift 2
      ;;
    --resume-failed) resume=true; shift ;;
    --transfer) transfer=true; shift ;;
    --accept-version-change) program_options+=("$1"); shift ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) echo "run-on-machines: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
jobs=("$@")
[ -n "$machines" ] || { echo "run-on-machines: --machines is missing" >&2; usage; }
[ ${#jobs[@]} -gt 0 ] || { echo "run-on-machines: no job files" >&2; usage; }
if [ -n "$retries" ] && ! [[ $retries =~ ^[0-9]+$ ]]; then
  echo "run-on-machines: --retries takes a number, not \"$retries\"" >&2
  usage
fi
command -v parallel >/dev/null || { echo "run-on-machines: GNU parallel is not installed" >&2; exit 2; }

# rsync 3.2.4 and later quote remote file names themselves; parallel quotes
# them too, so a name with a blank would come back quoted twice.
export RSYNC_OLD_ARGS=1

remote_command=$(shell_quote "$program")
for option in "${program_options[@]}"; do
  remote_command+=" $option"
done

options=(--sshlogin "$machines" --ssh "$ssh_command" --joblog "$joblog")
# parallel counts the first try too, and takes 0 for "for ever".
[ -n "$retries" ] && options+=(--retries "$((10#$retries + 1))")
$resume && options+=(--resume-failed)

if ! $transfer; then
  # Shared storage: each job runs in this same folder on its machine.
  exec parallel "${options[@]}" --workdir . "$remote_command --run-job {}" ::: "${jobs[@]}"
fi

# No shared storage: a table of job, input, output and the output's folder
# (tab-separated), read from the job files themselves.
table=$(mktemp)
trap 'rm -f "$table"' EXIT
perl -MJSON::PP -e '
  sub refuse { print STDERR "run-on-machines: @_\n"; exit 2; }
  binmode STDOUT, ":encoding(UTF-8)";
  for my $file (@ARGV) {
    open(my $in, "<:raw", $file) or refuse("$file: $!");
    my $text = do { local $/; <$in> };
    close $in;
    my $job = eval { JSON::PP->new->utf8->decode($text) };
    refuse("$file is not a job file")
      unless ref $job eq "HASH" && !ref $job->{input} && !ref $job->{output}
        && length($job->{input} // "") && length($job->{output} // "");
    my ($input, $output) = ($job->{input}, $job->{output});
    for my $path ($file, $input, $output) {
      refuse("--transfer takes relative paths below the current folder: $path ($file)")
        if $path =~ m{^/} || $path =~ m{(^|/)\.\.(/|$)};
      refuse("a tab or a line break in a path: $path ($file)") if $path =~ /[\t\n\r]/;
    }
    (my $folder = $output) =~ s{/?[^/]*$}{};
    $folder = "." if $folder eq "";
    print join("\t", $file, $input, $output, $folder), "\n";
  }' -- "${jobs[@]}" >"$table"

# --workdir ...: a folder of its own per job under ~/.parallel/tmp on the
# machine, removed with the copies (--cleanup).
parallel "${options[@]}" --workdir ... --colsep '\t' \
  --transferfile {1} --transferfile {2} --return {3} --cleanup \
  "mkdir -p -- {4} && $remote_command --run-job {1}" :::: "$table"
