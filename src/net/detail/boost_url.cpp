// Boost.URL is compiled here, from its own sources, instead of being linked from libboost_url.a.
// One of its sources includes <iostream> without using it, and with libstdc++ 12 every translation
// unit that includes <iostream> makes the program set up the standard streams and the whole
// locale machinery before main: a sizeable share of a short run (bench/README.md), spent on
// streams this program never uses. Marking <iostream> as already included keeps it out; should
// the guard's name ever change, the header is simply included again and nothing else differs.
#define _GLIBCXX_IOSTREAM 1  // NOLINT(bugprone-reserved-identifier): the library's own guard
#include <boost/url/src.hpp>
