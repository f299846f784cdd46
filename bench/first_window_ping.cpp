// Time from starting a program until its window is on the X display AND its event loop runs:
// the window with the given title exists, then two _NET_WM_PING round trips are answered
// (a Qt program answers them from its event loop, so a window mapped while the program is
// still busy does not count as ready). Used by scripts/bench-startup.
//
//   first_window_ping TITLE-PREFIX PROGRAM [ARGS...]
// prints the milliseconds until ready, then those until the window was found (mapped), to
// stdout, ends the program and exits 0; exits 1 after 60 s.

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace orvant::bench {

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

std::string property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
    std::string result;
    if (reply && xcb_get_property_value_length(reply) > 0)
        result.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                      std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return result;
}

// The first window under parent (depth first, a few levels: a window manager reparents) whose
// title starts with prefix.
xcb_window_t findWindow(xcb_connection_t *c, xcb_window_t parent, const std::string &prefix,
                        xcb_atom_t netName, xcb_atom_t utf8, int depth) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    xcb_window_t found = XCB_WINDOW_NONE;
    for (int i = 0; i < count && !found; ++i) {
        std::string title = property(c, children[i], netName, utf8);
        if (title.empty())
            title = property(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (!title.empty() && title.compare(0, prefix.size(), prefix) == 0)
            found = children[i];
        else if (depth > 0)
            found = findWindow(c, children[i], prefix, netName, utf8, depth - 1);
    }
    std::free(tree);
    return found;
}

} // namespace

} // namespace orvant::bench

int main(int argc, char **argv) {
    using namespace orvant::bench;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE-PREFIX PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    // The replies come to the root window (Qt sends them to its structure-notify clients).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[2]);
        return 1;
    }
    const auto deadline = start + std::chrono::seconds(60);
    xcb_window_t window = XCB_WINDOW_NONE;
    while (!window && Clock::now() < deadline) {
        window = findWindow(c, root, prefix, netName, utf8, 3);
        if (!window)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const auto mapped = Clock::now();
    const bool verbose = std::getenv("PING_VERBOSE") != nullptr;
    if (verbose)
        std::fprintf(stderr, "window 0x%x after %lld ms\n", window,
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                             .count()));
    int answered = 0;
    for (uint32_t round = 1; window && round <= 2 && Clock::now() < deadline; ++round) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = round; // the "time stamp" the answer carries back
        event.data.data32[2] = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
        while (Clock::now() < deadline) {
            xcb_generic_event_t *got = xcb_poll_for_event(c);
            if (!got) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const bool reply =
                (got->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t *>(got)->data.data32[0] == ping &&
                reinterpret_cast<xcb_client_message_event_t *>(got)->data.data32[1] == round;
            if (verbose)
                std::fprintf(stderr, "event %d data %u %u (ping %u)\n", got->response_type,
                             reinterpret_cast<xcb_client_message_event_t *>(got)->data.data32[0],
                             reinterpret_cast<xcb_client_message_event_t *>(got)->data.data32[1],
                             ping);
            std::free(got);
            if (reply) {
                ++answered;
                break;
            }
        }
    }
    const auto end = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    xcb_disconnect(c);
    if (answered < 2) {
        std::fprintf(stderr, "no window \"%s\" answering pings within 60 s\n", prefix.c_str());
        return 1;
    }
    const auto ms = [&](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - start).count();
    };
    std::printf("%.1f %.1f\n", ms(end), ms(mapped));
    return 0;
}
