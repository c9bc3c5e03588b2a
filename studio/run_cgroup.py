"""A control group for each run of the studio, where the system lets the
studio make one (as root, with cgroup v1's memory and pids controllers or
cgroup v2's): it bounds the memory and the processes of all of a run's
processes together, its sandboxes' temporary folders included. Without
one, each process has its own limits only.

The groups are recursion-studio-PID/runN under each controller's folder;
the studio's own folder goes with its last run."""

import os

CGROUP_ROOT = "/sys/fs/cgroup"


def controller_folders(root=CGROUP_ROOT):
    """The folders under which the studio may make groups, one a hierarchy:
    [root] for cgroup v2, the memory and pids controllers' for v1, or []
    when there is no such controller the studio can use."""
    if os.path.isfile(os.path.join(root, "cgroup.controllers")):
        try:
            with open(os.path.join(root, "cgroup.controllers")) as stream:
                available = stream.read().split()
        except OSError:
            return []
        return [root] if {"memory", "pids"} <= set(available) and os.access(root, os.W_OK) else []
    folders = [os.path.join(root, name) for name in ("memory", "pids")]
    if all(os.path.isfile(os.path.join(folder, "cgroup.procs")) and os.access(folder, os.W_OK)
           for folder in folders):
        return folders
    return []


def write(path, text):
    with open(path, "w") as stream:
        stream.write(text)


def studio_groups(root=CGROUP_ROOT):
    """The studio's own groups, made when missing, or [] when the system
    has none the studio can make."""
    made = []
    for folder in controller_folders(root):
        group = os.path.join(folder, "recursion-studio-%d" % os.getpid())
        try:
            os.makedirs(group, exist_ok=True)
            if folder == root:
                # cgroup v2: the controllers pass to the runs' groups.
                write(os.path.join(root, "cgroup.subtree_control"), "+memory +pids")
                write(os.path.join(group, "cgroup.subtree_control"), "+memory +pids")
        except OSError:
            remove(made + [group])
            return []
        made.append(group)
    return made


def make(name, memory_bytes, processes, root=CGROUP_ROOT):
    """A new group NAME for one run, which its processes together may use
    MEMORY_BYTES of memory and PROCESSES processes in: the list of its
    folders (one a hierarchy), or [] when the system has none."""
    groups = []
    try:
        for parent in studio_groups(root):
            group = os.path.join(parent, name)
            os.mkdir(group)
            groups.append(group)
            files = set(os.listdir(group))
            if "memory.max" in files:
                write(os.path.join(group, "memory.max"), str(memory_bytes))
                if "memory.swap.max" in files:
                    write(os.path.join(group, "memory.swap.max"), "0")
            if "memory.limit_in_bytes" in files:
                write(os.path.join(group, "memory.limit_in_bytes"), str(memory_bytes))
                if "memory.memsw.limit_in_bytes" in files:
                    write(os.path.join(group, "memory.memsw.limit_in_bytes"), str(memory_bytes))
            if "pids.max" in files:
                write(os.path.join(group, "pids.max"), str(processes))
    except OSError:
        remove(groups)
        return []
    return groups


def command(groups, run):
    """The command RUN (a list), started in GROUPS: it joins them before it
    starts, and fails with status 125 when it cannot."""
    if not groups:
        return list(run)
    return (["/bin/sh", "-c",
             'while [ "$1" != -- ]; do echo $$ >"$1/cgroup.procs" || exit 125; shift; done;'
             ' shift; exec "$@"', "sh"]
            + list(groups) + ["--"] + list(run))


def out_of_memory(groups):
    """Whether the kernel ended a process of GROUPS for want of memory."""
    for group in groups:
        for name in ("memory.events", "memory.oom_control"):
            try:
                with open(os.path.join(group, name)) as stream:
                    for line in stream:
                        words = line.split()
                        if len(words) == 2 and words[0] == "oom_kill" and words[1] != "0":
                            return True
            except OSError:
                pass
    return False


def remove(groups):
    """Removes GROUPS, which hold no process any more, and the studio's own
    group above them once it holds no other run's."""
    for group in groups:
        for folder in (group, os.path.dirname(group)):
            if os.path.basename(folder).startswith("recursion-studio-") or folder == group:
                try:
                    os.rmdir(folder)
                except OSError:
                    pass
