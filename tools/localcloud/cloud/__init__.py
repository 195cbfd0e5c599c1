"""A local stand-in of the cloud printing service.

Every service (sign-on, account, enterprise, cloud API, the foreign download
host, the advertisement host, the web site and a WebSocket echo host) is served
over HTTPS under its own host name on its own loopback port, from one process
and one in-memory state.  Tests drive it through the admin API (admin.py).
"""
