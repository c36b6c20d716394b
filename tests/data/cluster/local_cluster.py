"""Starts a Dask LocalCluster on loopback for the tests and benchmarks.

Usage: local_cluster.py WORKERS LIFETIME_SECONDS

Prints one line of JSON, {"address": ..., "pids": [worker process ids]}, then keeps the cluster
until its standard input closes or LIFETIME_SECONDS pass, and closes it.
"""
import json
import os
import sys
import threading


def main():
    from distributed import Client, LocalCluster

    workers, lifetime = int(sys.argv[1]), float(sys.argv[2])
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           host='127.0.0.1', dashboard_address=None)
    client = Client(cluster, set_as_default=False)
    client.wait_for_workers(workers, timeout=60)
    pids = sorted(client.run(os.getpid).values())
    client.close()
    print(json.dumps({'address': cluster.scheduler_address, 'pids': pids}), flush=True)

    closed = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), closed.set()), daemon=True).start()
    closed.wait(lifetime)
    cluster.close(timeout=10)


if __name__ == '__main__':
    main()
