// Visibility of the suite's exported interfaces. Every deliverable is built with
// hidden visibility; what it serves to outside callers is marked VARNIK_API.
#pragma once

#define VARNIK_API __attribute__((visibility("default")))
#define VARNIK_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
#define VARNIK_EXTERN_C extern "C"
#else
#define VARNIK_EXTERN_C
#endif
