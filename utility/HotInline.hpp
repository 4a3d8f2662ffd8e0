#pragma once

// A function of a per-cycle path that is worth forcing inline: a bus handler called from each of a
// processor's access points, say. Builds that instrument every branch (AddressSanitizer, and the fuzzer's
// coverage on top of it) leave such functions as ordinary inline ones: forced into each of hundreds of call
// sites there, one machine takes the compiler many minutes, and those builds are not measured for speed.

#if defined(__SANITIZE_ADDRESS__)
#define VYBRM_INSTRUMENTED_BUILD
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYBRM_INSTRUMENTED_BUILD
#endif
#endif

#ifdef VYBRM_INSTRUMENTED_BUILD
#define VYBRM_HOT_INLINE inline
#else
#define VYBRM_HOT_INLINE [[gnu::always_inline]] inline
#endif
