#include "desktop/pay/checkpaypresenter.h"

#include <utility>

const RouteTable<CheckPayAction>& CheckPayRoutes() {
    static const RouteTable<CheckPayAction> routes = {
        {kEventCommand, L"btn_close", CheckPayAction::Close},
        {kEventCommand, L"btn_ok", CheckPayAction::Confirm},
        {kEventCommand, L"btn_retry", CheckPayAction::Confirm},
    };
    return routes;
}

CCheckPayPresenter::CCheckPayPresenter(std::wstring orderNo, Port port)
    : m_orderNo(std::move(orderNo)), m_port(std::move(port)) {}

void CCheckPayPresenter::Open() {
    if (m_endCode == 0 && !m_querying) StartQuery(kCheckPayWatchQueries);
}

void CCheckPayPresenter::Run(CheckPayAction action) {
    if (m_endCode != 0) return;
    switch (action) {
        case CheckPayAction::Close:
            CancelQuery();
            End(kCheckPayClosed);
            return;
        case CheckPayAction::Confirm:
            // A button's own query is under way: its answer decides.
            if (m_querying && m_userQuery) return;
            // The user has just paid, most likely after the watch's last
            // query: the watch gives way to one query made now, so that a
            // payment is never reported unpaid on an answer older than it.
            if (m_querying) CancelQuery();
            m_userQuery = true;
            StartQuery(1);
            return;
    }
}

void CCheckPayPresenter::OnQueryResult(int taskId, int code) {
    if (m_endCode != 0 || !m_querying || taskId != m_taskId) return;
    m_taskId = -1;
    m_querying = false;
    if (code == 0) {
        End(kCheckPayPaid);
    } else if (m_userQuery) {
        End(kCheckPayUnpaid);
    }
    // Otherwise the watch ended unpaid: the dialog stays as it is and the
    // user decides with the buttons.
}

void CCheckPayPresenter::StartQuery(int queries) {
    const int id = m_port.postQuery ? m_port.postQuery(m_orderNo, queries) : -1;
    if (id < 0) {
        // Not started: a button query ends as unpaid at once, the watch
        // leaves the dialog idle.
        m_querying = false;
        m_taskId = -1;
        if (m_userQuery) End(kCheckPayUnpaid);
        return;
    }
    m_querying = true;
    m_taskId = id;
}

void CCheckPayPresenter::CancelQuery() {
    if (m_taskId > 0 && m_port.cancel) m_port.cancel(m_taskId);
    m_taskId = -1;
    m_querying = false;
}

void CCheckPayPresenter::End(int code) {
    if (m_endCode != 0) return;
    m_endCode = code;
    if (m_port.end) m_port.end(code);
}
