#!/usr/bin/env python3
"""The ratio table of the benchmarks, from the JSON results of one run of
bench/run.sh: each row sets one of the project's paths beside its peer of
the same run, by the medians of the repetitions.

    ratiotable.py RESULTS [DOC]

prints the table and, with DOC (docs/benchmarks.md), puts it between the markers
"<!-- bench/run.sh table -->" and "<!-- end of bench/run.sh table -->". The
rows of programs that have no results keep the line DOC's table has for them.
"""
import json
import os
import sys

BEGIN = "<!-- bench/run.sh table -->"
END = "<!-- end of bench/run.sh table -->"

# (path, program, ours, peer, how, aim)
# how: "faster": the peer's time over ours (above 1: ours is faster);
#      "time": our time over the peer's (below 1: ours takes less);
#      "rate": the peer's bytes per second over ours (as "time", per byte);
#      "items": our items per second over the peer's (as "faster", shown as
#               rates);
#      a counter's name: our counter over the peer's.
# aim: (">=" or "<=", number) or None.

# The blend kernels in plugin/audio/blend.cpp's order (the benchmarks' "kernel"
# argument), fastest first; a processor runs the first it has.
KERNELS = ["AVX-512", "AVX2", "baseline"]


def mixrows(k, name):
    """The mix pass's rows for one blend kernel."""
    return [
        (f"mix pass, 1024 stereo S16 frames, unit gains, {name} kernel, against memcpy of the chunk",
         "plugin_mix_bench", f"BM_mixpass/format:0/unit:1/kernel:{k}", "BM_memcpy/bytes:4096", "time", ("<=", 2)),
        (f"blend alone, same chunk, {name} kernel, against memcpy",
         "plugin_mix_bench", f"BM_blend/format:0/unit:1/kernel:{k}", "BM_memcpy/bytes:4096", "time", None),
        (f"blend alone, {name} kernel, against a saturating-add pass over the same buffers in its vectors",
         "plugin_mix_bench", f"BM_blend/format:0/unit:1/kernel:{k}", f"BM_saturatingadd/kernel:{k}", "time", None),
        (f"mix pass, {name} kernel, against SDL_MixAudio (bounded buffers), S16, unit gains",
         "plugin_mix_bench", f"BM_mixpass/format:0/unit:1/kernel:{k}", "BM_SDL_MixAudio/format:0", "faster",
         (">=", 25)),
        (f"mix pass, {name} kernel, against SDL_MixAudio, S8, unit gains",
         "plugin_mix_bench", f"BM_mixpass/format:1/unit:1/kernel:{k}", "BM_SDL_MixAudio/format:1", "faster", None),
        (f"mix pass, {name} kernel, against SDL_MixAudio, U8, unit gains",
         "plugin_mix_bench", f"BM_mixpass/format:2/unit:1/kernel:{k}", "BM_SDL_MixAudio/format:2", "faster", None),
        (f"mix pass, {name} kernel, against SDL_MixAudio, S16, other gains (float path)",
         "plugin_mix_bench", f"BM_mixpass/format:0/unit:0/kernel:{k}", "BM_SDL_MixAudio/format:0", "faster", None),
    ]


ROWS = [row for k, name in enumerate(KERNELS) for row in mixrows(k, name)] + [
    ("capture callback, 1024 stereo S16 frames, against memcpy",
     "plugin_mix_bench", "BM_capturecallback", "BM_memcpy/bytes:4096", "time", ("<=", 1.3)),
    ("capture callback against memcpy into a ring of the same size",
     "plugin_mix_bench", "BM_capturecallback", "BM_memcpyring/locked:0", "time", None),
    ("capture callback against memcpy into the ring under the capture mutex",
     "plugin_mix_bench", "BM_capturecallback", "BM_memcpyring/locked:1", "time", None),
    ("mix pass resampled (drift steering, 1024 stereo frames) against bare speexdsp, quality 3",
     "plugin_mix_bench", "BM_mixpassdrift/steering:1", "BM_speexresampler/quality:3", "time", None),
    ("strtool appends to 1 MB, neither side reserved, against std::string",
     "strtool_bench", "BM_strtool_appends/0", "BM_stdstring_appends/0", "faster", None),
    ("strtool appends to 1 MB, both sides reserved, against std::string",
     "strtool_bench", "BM_strtool_appends/1", "BM_stdstring_appends/1", "faster", None),
    ("strtool appendf, numbered lines, against std::string + snprintf",
     "strtool_bench", "BM_strtool_appendf/0", "BM_stdstring_snprintf/0", "faster", None),
    ("strtool appendf, tiny lines, against std::string + snprintf",
     "strtool_bench", "BM_strtool_appendf/1", "BM_stdstring_snprintf/1", "faster", None),
    ("strtool copy-construct, 1 KB, against std::string",
     "strtool_bench", "BM_strtool_copyconstruct", "BM_stdstring_copyconstruct", "faster", (">=", 10)),
    ("strtool assign, 1 KB, two sources alternating, against std::string",
     "strtool_bench", "BM_strtool_assign", "BM_stdstring_assign", "faster", (">=", 10)),
    ("fromutf8, ASCII-heavy, against iconv",
     "charset_bench", "BM_fromutf8/0", "BM_iconv_from_utf8/0", "faster", None),
    ("fromutf8, mixed, against iconv",
     "charset_bench", "BM_fromutf8/1", "BM_iconv_from_utf8/1", "faster", None),
    ("toutf8, ASCII-heavy, against iconv",
     "charset_bench", "BM_toutf8/0", "BM_iconv_to_utf8/0", "faster", None),
    ("toutf8, mixed, against iconv",
     "charset_bench", "BM_toutf8/1", "BM_iconv_to_utf8/1", "faster", None),
    ("toutf8's time per byte against fromutf8's, ASCII-heavy",
     "charset_bench", "BM_toutf8/0", "BM_fromutf8/0", "rate", ("<=", 1.5)),
    ("stdiostream 4 KB reads against fread",
     "stdiostream_bench", "StdiostreamBlocks", "FreadBlocks", "faster", None),
    ("stdiostream readline against fgets",
     "stdiostream_bench", "StdiostreamLines", "FgetsLines", "faster", None),
    ("readline, a million lines: stdiostream against fgets",
     "readline_bench", "BM_stdiostream", "BM_fgets", "time", ("<=", 1.5)),
    ("readline, a million lines: gzipstream against gzgets",
     "readline_bench", "BM_gzipstream", "BM_gzgets", "time", ("<=", 1.5)),
    ("readline, a million lines: deflated zip member against gzgets over the same deflate data",
     "readline_bench", "BM_zipmember", "BM_gzgets", "time", ("<=", 1.5)),
    ("readline, a million lines: deflated zip member against reading it in 64 KB blocks",
     "readline_bench", "BM_zipmember", "BM_zipmemberblocks", "time", None),
    ("readline, a million lines: gzipstream against its byte-by-byte reading (as before)",
     "readline_bench", "BM_gzipstream", "BM_gzipstreambytewise", "time", None),
    ("readline, a million lines: deflated zip member against its byte-by-byte reading (as before)",
     "readline_bench", "BM_zipmember", "BM_zipmemberbytewise", "time", None),
    ("zip: mounting 20,000 members, against libzip's zip_open",
     "zip_bench", "BM_mount_ours/20000", "BM_mount_libzip/20000", "time", None),
    ("zip: mounting 65,535 members, against libzip's zip_open",
     "zip_bench", "BM_mount_ours/65535", "BM_mount_libzip/65535", "time", None),
    ("zip: mounting 200,000 members (zip64), against libzip's zip_open",
     "zip_bench", "BM_mount_ours/200000", "BM_mount_libzip/200000", "time", None),
    ("zip: mounting 200,000 members against mounting 20,000",
     "zip_bench", "BM_mount_ours/200000", "BM_mount_ours/20000", "time", ("<=", 10)),
    ("zip: lookups among 20,000 members, against zip_name_locate",
     "zip_bench", "BM_lookup_ours/20000", "BM_lookup_libzip/20000", "items", None),
    ("zip: lookups among 65,535 members, against zip_name_locate",
     "zip_bench", "BM_lookup_ours/65535", "BM_lookup_libzip/65535", "items", None),
    ("zip: lookups among 200,000 members, against zip_name_locate",
     "zip_bench", "BM_lookup_ours/200000", "BM_lookup_libzip/200000", "items", None),
    ("zip: lookups among 200,000 members against among 20,000",
     "zip_bench", "BM_lookup_ours/200000", "BM_lookup_ours/20000", "items", None),
    ("zip: deflated member, 64 KB reads, against libzip (which checks CRC-32)",
     "zip_bench", "BM_deflated_ours/65536", "BM_deflated_libzip/65536", "faster", None),
    ("zip: deflated member, 64 KB reads, against bare raw inflate (no CRC; ours computes and checks it)",
     "zip_bench", "BM_deflated_ours/65536", "BM_deflated_bareinflate/65536", "faster", None),
    ("zip: deflated member, 1 KB reads, against bare raw inflate",
     "zip_bench", "BM_deflated_ours/1024", "BM_deflated_bareinflate/1024", "faster", None),
    ("zip: stored member, 64 KB reads, against libzip",
     "zip_bench", "BM_stored_ours/65536", "BM_stored_libzip/65536", "faster", None),
    ("gzip write, level 1, against gzwrite",
     "gzip_bench", "BM_gzipstreamwrite/1/min_time:3.000", "BM_gzwrite/1/min_time:3.000", "faster", (">=", 1.05)),
    ("gzip write, level 6, against gzwrite",
     "gzip_bench", "BM_gzipstreamwrite/6/min_time:3.000", "BM_gzwrite/6/min_time:3.000", "faster", (">=", 1.05)),
    ("gzip read, level 1, against gzread",
     "gzip_bench", "BM_gzipstreamread/1/min_time:3.000", "BM_gzread/1/min_time:3.000", "faster", (">=", 1.05)),
    ("gzip read, level 6, against gzread",
     "gzip_bench", "BM_gzipstreamread/6/min_time:3.000", "BM_gzread/6/min_time:3.000", "faster", (">=", 1.05)),
    ("utf8textstream, 4 KB reads, against fread + fromutf8",
     "utf8stream_bench", "BM_utf8textstream/4096/min_time:2.000", "BM_freadfromutf8/4096/min_time:2.000", "faster", (">=", 1)),
    ("utf8textstream, 64 KB reads, against fread + fromutf8",
     "utf8stream_bench", "BM_utf8textstream/65536/min_time:2.000", "BM_freadfromutf8/65536/min_time:2.000", "faster", (">=", 1)),
    ("utf8textstream, 64 KB reads, against the floor of a 4096-byte fill",
     "utf8stream_bench", "BM_utf8textstream/65536/min_time:2.000", "BM_fill4096freadfromutf8/65536/min_time:2.000", "faster", None),
    ("packing: pack unsigned against LEB128",
     "packing_bench", "BM_pack_unsigned", "BM_varint_pack_unsigned", "faster", None),
    ("packing: unpack unsigned against LEB128",
     "packing_bench", "BM_unpack_unsigned", "BM_varint_unpack_unsigned", "faster", (">=", 1)),
    ("packing: pack signed against LEB128 + zigzag",
     "packing_bench", "BM_pack_signed", "BM_varint_pack_signed", "faster", None),
    ("packing: unpack signed against LEB128 + zigzag",
     "packing_bench", "BM_unpack_signed", "BM_varint_unpack_signed", "faster", None),
    ("randomword per draw against std::mt19937",
     "random_bench", "BM_randomword", "BM_stdmt19937", "time", None),
    ("randomword's worst position of the cycle (batches of 48) against std::mt19937's",
     "random_bench", "BM_randomword_eachdraw/iterations:1/repeats:3", "BM_stdmt19937_eachdraw/iterations:1/repeats:3",
     "worstposition_ns", None),
]

HOW = {"faster": "x as fast", "time": "x its time", "rate": "x its time", "items": "x as fast"}


def medians(results):
    """Median aggregate of every benchmark, by program and run name; for
    one that skipped itself, its message."""
    found = {}
    for name in sorted(os.listdir(results)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(results, name)) as f:
            data = json.load(f)
        program = name[:-len(".json")]
        for b in data["benchmarks"]:
            if b.get("aggregate_name") == "median":
                found[(program, b["run_name"])] = b
            elif b.get("error_occurred"):
                found.setdefault((program, b["run_name"]), b["error_message"])
    return found


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def shown(b):
    t = seconds(b)
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t / 1e-9:.3g} ns"


def kept(doc):
    """The lines of DOC's table by their path."""
    if BEGIN not in doc or END not in doc:
        return {}
    lines = doc.split(BEGIN, 1)[1].split(END, 1)[0].splitlines()
    return {line.split(" | ")[0][2:]: line for line in lines if line.startswith("| ")}


def table(found, old):
    lines = ["| Path | Ours | Peer | Ratio | Aim |", "|---|---|---|---|---|"]
    run = {program for program, _ in found}
    for path, program, ours, peer, how, aim in ROWS:
        a, b = found.get((program, ours)), found.get((program, peer))
        if program not in run and path in old:
            lines.append(old[path])
            continue
        if not isinstance(a, dict) or not isinstance(b, dict):
            why = next((x for x in (a, b) if isinstance(x, str)), "not measured")
            lines.append(f"| {path} | - | - | {why} | |")
            continue
        if how == "faster":
            ratio, ourtext, peertext = seconds(b) / seconds(a), shown(a), shown(b)
        elif how == "time":
            ratio, ourtext, peertext = seconds(a) / seconds(b), shown(a), shown(b)
        elif how == "rate":
            ra, rb = a["bytes_per_second"], b["bytes_per_second"]
            ratio, ourtext, peertext = rb / ra, f"{ra / 1e9:.3g} GB/s", f"{rb / 1e9:.3g} GB/s"
        elif how == "items":
            ra, rb = a["items_per_second"], b["items_per_second"]
            ratio, ourtext, peertext = ra / rb, f"{ra / 1e6:.3g} M/s", f"{rb / 1e6:.3g} M/s"
        else:
            ratio = a[how] / b[how]
            ourtext, peertext = f"{a[how]:.3g} ns", f"{b[how]:.3g} ns"
        aimtext = ""
        if aim:
            op, value = aim
            met = ratio >= value if op == ">=" else ratio <= value
            aimtext = f"{op} {value}: {'met' if met else 'not met'}"
        lines.append(f"| {path} | {ourtext} | {peertext} | {ratio:.2f}{HOW.get(how, 'x its value')} | {aimtext} |")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    doc = ""
    if len(sys.argv) == 3:
        with open(sys.argv[2]) as f:
            doc = f.read()
    text = table(medians(sys.argv[1]), kept(doc))
    sys.stdout.write(text)
    if len(sys.argv) == 3:
        if BEGIN not in doc or END not in doc:
            sys.exit(f"ratiotable: {sys.argv[2]} has no table markers")
        head, rest = doc.split(BEGIN, 1)
        _, tail = rest.split(END, 1)
        with open(sys.argv[2], "w") as f:
            f.write(head + BEGIN + "\n" + text + END + tail)


if __name__ == "__main__":
    main()
