# shellcheck shell=bash
# What the benchmark scripts share to put their figures in the docs: the
# module of an earlier commit built once to run beside, and a table written
# between its markers in docs/benchmarks.md with when and how it was made.
# Sourced from the repository's top directory.

# Builds a target of a commit once, in a tree of its own from the commit's
# files (nothing registered in the repository); prints the build directory.
commitbuild() { # commit tree name target
  local commit=$1 tree=$2 name=$3 target=$4
  local stamp=$tree/build/.built-$target
  if [ ! -f "$stamp" ]; then
    echo "$name: building $target of commit $commit in $tree" >&2
    [ -d "$tree/source" ] || { mkdir -p "$tree/source" && git archive "$commit" | tar -x -C "$tree/source"; }
    if ! { cmake -S "$tree/source" -B "$tree/build" -G Ninja -DMICBLENDER_TESTS=OFF -DMICBLENDER_BENCH=OFF &&
      ninja -C "$tree/build" -j 5 "$target"; } >"$tree/build-$target.log" 2>&1; then
      echo "$name: the build failed; see $tree/build-$target.log" >&2
      return 1
    fi
    touch "$stamp"
  fi
  echo "$tree/build"
}

# Prints the path of the module of a commit, built once (commitbuild).
commitmodule() { # commit tree name
  local build
  build=$(commitbuild "$1" "$2" "$3" micblender) || return 1
  echo "$build/micblender.64bit.so"
}

# Writes the file's text between "<!-- MARKER -->" and "<!-- end of MARKER
# -->" in DOC (default docs/benchmarks.md), after a line saying which command
# wrote it, when, and from which commit of the folder measured (FOLDER,
# plugin/ unless named; and whether it has changed since).
writedoctable() { # marker command how file [doc [folder]]
  local marker=$1 command=$2 how=$3 file=$4 folder=${6:-plugin}
  local doc=${5:-docs/benchmarks.md} begin="<!-- $1 -->" end="<!-- end of $1 -->"
  if ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; then
    echo "$marker: $doc has no markers for it; the table is not written there" >&2
    return 0
  fi
  local commit written
  commit=$(git log -1 --format=%h HEAD -- "$folder")
  git diff --quiet HEAD -- "$folder" || commit="$commit and changes not committed"
  written=$(mktemp)
  {
    echo "Written by \`bash $command\` on $(date -u '+%Y-%m-%d %H:%M UTC'): $how ($folder/ of"
    echo "commit $commit), on a machine of $(nproc) cores."
    echo
    cat "$file"
  } >"$written"
  awk -v begin="$begin" -v end="$end" -v written="$written" '
    $0 == begin { print; while ((getline line < written) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip' "$doc" >"$written.doc"
  cat "$written.doc" >"$doc"
  rm -f "$written" "$written.doc"
  echo "$marker: the table is in $doc" >&2
}
