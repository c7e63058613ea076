"""A DNS-SD responder for the browser tests, driven line by line on standard input
(words separated by tabs, since instance names hold blanks).

    python3 mdns_responder.py {all|v4|v6}
    register <instance> <service type> <port> <address>...   announce an instance (and probe)
    update <instance> <service type> <port> <address>...     announce it again with these data
    unregister <instance> <service type>                     send its goodbye
Each command is answered by "ok" (or "error <text>") on standard output once it is done.
"""

import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf

VERSIONS = {"all": IPVersion.All, "v4": IPVersion.V4Only, "v6": IPVersion.V6Only}


def packed(address):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    return socket.inet_pton(family, address)


def service_info(words):
    instance, service_type = words[0], words[1]
    port = int(words[2]) if len(words) > 2 else 0
    addresses = [packed(a) for a in words[3:]]
    host = instance.lower().replace(" ", "-") + ".local."
    return ServiceInfo(service_type, f"{instance}.{service_type}", addresses=addresses, port=port,
                       server=host, properties={"v": "1"})


def main():
    zc = Zeroconf(ip_version=VERSIONS[sys.argv[1]])
    registered = {}
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.rstrip("\n").split("\t")
        try:
            if words[0] == "register":
                info = service_info(words[1:])
                zc.register_service(info, allow_name_change=False)
                registered[info.name] = info
            elif words[0] == "update":
                info = service_info(words[1:])
                zc.update_service(info)
                registered[info.name] = info
            elif words[0] == "unregister":
                zc.unregister_service(registered.pop(service_info(words[1:3]).name))
            else:
                raise ValueError(f"unknown command {words[0]}")
            print("ok", flush=True)
        except Exception as failure:  # reported to the test, which fails with it
            print(f"error {failure}", flush=True)
    zc.close()


if __name__ == "__main__":
    main()
