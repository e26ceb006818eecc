# The program's picture over the real library: bytes as a memory block.
duz_fuzz_target(picture_zqmem SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/picture_zqmem.cpp LINK duzudora_video)
