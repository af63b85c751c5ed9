// Included first in every C++ file of the tsan preset. This compiler's ThreadSanitizer does not see
// pthread_mutex_clocklock, which libstdc++ uses for a timed lock of a std::timed_mutex on the steady
// clock, and so reports the unlock that follows as the unlock of an unlocked mutex. Without this
// switch libstdc++ locks through pthread_mutex_timedlock, which it sees.
#pragma once

#include <bits/c++config.h>

#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
