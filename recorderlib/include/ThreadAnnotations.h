// Clang's thread-safety analysis: which lock guards which data, and which functions need it held.
// The clang build checks them (-Wthread-safety, as errors); other compilers see nothing.
#pragma once

#if defined(__clang__)
#define TW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TW_THREAD_ANNOTATION(x)
#endif

// A class that is a lock.
#define CAPABILITY(x) TW_THREAD_ANNOTATION(capability(x))
// An object that holds a lock for its scope.
#define SCOPED_CAPABILITY TW_THREAD_ANNOTATION(scoped_lockable)
// Data read and written only with the lock held.
#define GUARDED_BY(x) TW_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TW_THREAD_ANNOTATION(pt_guarded_by(x))
// A function called with the lock held, or not held.
#define REQUIRES(...) TW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes or lets go of the lock.
#define ACQUIRE(...) TW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TW_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Tells the analysis the lock is held here (held by a caller it cannot follow).
#define ASSERT_CAPABILITY(x) TW_THREAD_ANNOTATION(assert_capability(x))
// A function whose locking the analysis cannot follow; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS TW_THREAD_ANNOTATION(no_thread_safety_analysis)
