"""Services of the local cloud and their default host names.

The client's settings map each host name to this process's address and the
service's port; tests read both from the ready file."""

DEFAULT_HOSTS = {
    "sso": "sso.zarix.test",            # sign-on service
    "account": "account.zarix.test",    # account service (personal profiles)
    "enterprise": "office.zarix.test",  # enterprise cloud service
    "api": "api.zarix.test",            # cloud REST API
    "files": "files.zarixdocs.test",    # foreign document and picture store
    "ads": "ads.zarix.test",            # advertisement service
    "web": "www.zarix.test",            # web site (payment and guide pages)
    "echo": "echo.zarix.test",          # WebSocket echo for transport tests
    "push": "push.zarix.test",          # WebSocket push service (cloud/push.py)
    "update": "update.zarix.test",      # update offers and signed installers (cloud/update.py)
}
