// The routing of a window's control events: a table of (event id, sender
// name) -> action that a window builds once and looks events up in, so that
// which control does what is data the tests read without a window.
//
// Every window of the program routes its events through one of these: the
// window's _HandleEvent finds the route of an event and runs the action in
// one switch; an event without a route goes back to the toolkit base.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// The toolkit's event ids that windows route by name.
enum WindowEventId {
    kEventCommand = 10000,  // a click
    kEventSetFocus = 8100,
    kEventKillFocus = 8101,
    kEventStateChanged = 8106,  // a radio button counts only when it gains the checked flag
    kEventKeyDown = 8200,
    kEventHover = 9000,
    kEventLeave = 9001,
    kEventTabSelChanged = 11001,
    kEventListBoxSelChanging = 12000,
    kEventRowClick = 13023,
    kEventCountChange = 13025,
    kEventRowButton = 13026,
    kEventSelListChanged = 13027,
    kEventSelChanging = 15100,
    kEventSelChanged = 15101,
    kEventTileClick = 15102,
    // The main window's close event, broadcast through the notify centre:
    // every dialog open over the main window ends itself when it fires.
    kEventMainDlgClose = 10030001,
};

template <class Action>
struct Route {
    int event;
    const wchar_t* sender;  // the control's name; never empty
    Action action;
};

// A fixed table of routes.  A (event, sender) pair has at most one route:
// the first one listed wins, and the tests check that no pair is listed
// twice (Duplicate).
template <class Action>
class RouteTable {
public:
    RouteTable(std::initializer_list<Route<Action>> routes) : m_routes(routes) {}

    // The route of an event, or null (the event goes back to the toolkit).
    // An event without a sender name has no route.
    const Route<Action>* Find(int event, const std::wstring& sender) const {
        if (sender.empty()) return nullptr;
        for (const Route<Action>& r : m_routes)
            if (r.event == event && sender == r.sender) return &r;
        return nullptr;
    }

    // The first route whose (event, sender) pair was listed before it, or
    // null when every pair is listed once.
    const Route<Action>* Duplicate() const {
        for (size_t i = 0; i < m_routes.size(); ++i)
            if (Find(m_routes[i].event, m_routes[i].sender) != &m_routes[i]) return &m_routes[i];
        return nullptr;
    }

    const std::vector<Route<Action>>& Routes() const { return m_routes; }

private:
    std::vector<Route<Action>> m_routes;
};
