# Sourced by the benchmarks whose page may talk to the agent's fixed port: `port_lock` is the
# command prefix that holds the port's lock, and empty inside a private network namespace (no
# interface but its loopback), where no other run shares the port.
port_lock=(flock /tmp/quillmar-agent-port.lock)
awk 'NR > 2 && $1 != "lo:"' /proc/net/dev | grep -q . || port_lock=()
