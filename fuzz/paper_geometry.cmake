duz_fuzz_target(paper_geometry SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/paper_geometry.cpp LINK duzudora_paper)
