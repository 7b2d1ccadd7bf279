#include "common/neverdestroyed.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

// Counts kept outside the objects, so that they can be read after a
// destructor ran.
int g_made = 0;
int g_destroyed = 0;

struct Counted {
    explicit Counted(int first) : value(first) { ++g_made; }
    ~Counted() { ++g_destroyed; }
    int value;
};

static_assert(std::is_trivially_destructible_v<NeverDestroyed<Counted>>,
              "a holder must register no destructor to run at exit");

Counted& Held() {
    static NeverDestroyed<Counted> s_held(41);
    return *s_held;
}

Counted& Plain() {
    static Counted s_plain(41);
    return s_plain;
}

TEST(NeverDestroyed, IsBuiltOnceOnFirstUseFromItsArguments) {
    const int before = g_made;
    Counted& first = Held();
    EXPECT_EQ(g_made, before + 1);
    EXPECT_EQ(first.value, 41);
    first.value = 42;
    EXPECT_EQ(&Held(), &first);
    EXPECT_EQ(Held().value, 42);
    EXPECT_EQ(g_made, before + 1);
}

// A static built before the held object is destroyed after it would be: its
// destructor, run as the process exits, still uses the object and tells the
// parent whether the object was destroyed before it. A plain static is, which
// shows the check can see it.
int ExitStatusOfAnExitUsing(Counted& (*object)()) {
    const pid_t child = fork();
    if (child == 0) {
        struct UsesAtExit {
            Counted& (*object)();
            ~UsesAtExit() {
                if (g_destroyed != 0) _exit(1);
                const int before = object().value;
                object().value = before + 1;
                _exit(object().value == before + 1 ? 0 : 3);
            }
        };
        static UsesAtExit s_user{object};
        object();
        std::exit(2);  // only if the user's destructor never ran
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(NeverDestroyed, IsNeverDestroyedAndServesAnotherStaticsDestructorAtExit) {
    struct Case {
        const char* what;
        Counted& (*object)();
        int status;
    } cases[] = {
        {"held", Held, 0},
        {"plain static", Plain, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ExitStatusOfAnExitUsing(c.object), c.status) << c.what;
}

}  // namespace
