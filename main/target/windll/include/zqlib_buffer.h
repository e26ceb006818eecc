#pragma once
/* The byte-block record that the exported functions take by pointer: a data
   pointer followed by a signed 64-bit byte count. Plain C, shared with hosts. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zqlib_buffer {
  const void* data;
  int64_t size;
} zqlib_buffer;

#ifdef __cplusplus
}
#endif
