# What the benchmark scripts print about the machine they ran on.
import os
import platform


def cpu():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def machine_line():
    return f"machine: {cpu()}, {os.cpu_count()} logical CPUs, Linux {platform.release()}, Xvfb 1600x1000x24"
