# The third-party sample files the tests and benchmarks read: those in
# tests/corpus/ and the big ones scripts/corpus.py writes, together in this
# tree's corpus/ (target corpus), made again when a committed file or the
# script changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MICBLENDER_CORPUS ${CMAKE_SOURCE_DIR}/tests/corpus)
set(MICBLENDER_CORPUS_BUILT ${CMAKE_BINARY_DIR}/corpus)
file(GLOB MICBLENDER_CORPUS_FILES CONFIGURE_DEPENDS ${MICBLENDER_CORPUS}/*)
# The archive past 4 GiB is left out: where the file system cannot hold it
# sparsely it is not made (MANIFEST-large.tsv says why).
set(MICBLENDER_CORPUS_MADE MANIFEST.tsv infozip-big.zip infozip-big-stored.zip gzip-big-noname.gz
  pigz-independent.gz truncated.gz MANIFEST-large.tsv infozip-many.zip python-many.zip python-forcezip64.zip
  MANIFEST-faults.tsv infozip-split.zip infozip-split.z01 infozip-encrypted.zip python-badcrc.zip
  python-sigcomment.zip python-listing.zip)
list(TRANSFORM MICBLENDER_CORPUS_MADE PREPEND ${MICBLENDER_CORPUS_BUILT}/)
add_custom_command(OUTPUT ${MICBLENDER_CORPUS_MADE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/corpus.py ${MICBLENDER_CORPUS} ${MICBLENDER_CORPUS_BUILT}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/corpus.py ${MICBLENDER_CORPUS_FILES}
  COMMENT "Making the test corpus in ${MICBLENDER_CORPUS_BUILT}")
add_custom_target(corpus ALL DEPENDS ${MICBLENDER_CORPUS_MADE})
