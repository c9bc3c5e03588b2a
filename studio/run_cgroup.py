"""A control group for each run of the studio, where the system lets the
studio make one (as root, with cgroup v1's memory, pids, cpuacct and
freezer controllers, or cgroup v2's memory and pids): it bounds the memory
and the processes of all of a run's processes together, its sandboxes'
temporary folders included, and counts their processor time. Within it, a
group "program" of its own holds the learner's program and whatever it
starts (confined_program.py joins it just before it becomes the program),
so that its processor time and its time in all count them all, and the
studio can freeze and end them together (group_limits.py). Without one,
each process has its own limits only.

The groups are recursion-studio-PID/NAME under each controller's folder,
NAME/program under the cpuacct and freezer ones (cgroup v1) or NAME (v2);
the studio's own folder goes with its last run."""

import os

CGROUP_ROOT = "/sys/fs/cgroup"
# The cgroup v1 hierarchies a run's groups are made in.
V1_CONTROLLERS = ("memory", "pids", "cpuacct", "freezer")
# The file of a group that counts its processes' processor time, and the
# one that freezes them, by the kind of hierarchy: the program's group is
# made in the hierarchies that have one of them.
PROGRAM_GROUP_FILES = ("cpuacct.usage", "freezer.state", "cgroup.freeze")


def controller_folders(root=CGROUP_ROOT):
    """The folders under which the studio may make groups, one a hierarchy:
    [root] for cgroup v2, the memory, pids, cpuacct and freezer
    controllers' for v1, or [] when there is no such controller the studio
    can use."""
    if os.path.isfile(os.path.join(root, "cgroup.controllers")):
        try:
            with open(os.path.join(root, "cgroup.controllers")) as stream:
                available = stream.read().split()
        except OSError:
            return []
        return [root] if {"memory", "pids"} <= set(available) and os.access(root, os.W_OK) else []
    folders = [os.path.join(root, name) for name in V1_CONTROLLERS]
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


def make_program_group(groups, uid):
    """The group "program" under the run's GROUPS (see make), which the uid
    UID (None: the studio's own) may move its processes into: the list of
    its folders (one a hierarchy that counts processor time or freezes),
    or [] when there is none. A process of UID may join it by writing its
    pid in each folder's cgroup.procs, which is the only one of the files
    of the groups that it may write."""
    made = []
    try:
        for group in groups:
            files = set(os.listdir(group))
            if not files & set(PROGRAM_GROUP_FILES):
                continue
            program = os.path.join(group, "program")
            os.mkdir(program)
            made.append(program)
            if uid is not None:
                os.chown(os.path.join(program, "cgroup.procs"), uid, -1)
                if "cgroup.freeze" in files:
                    # cgroup v2 moves a process only for a writer that may
                    # write the cgroup.procs of the group it leaves too;
                    # the sandbox sees neither file of the run's group.
                    os.chown(os.path.join(group, "cgroup.procs"), uid, -1)
    except OSError:
        remove(made)
        return []
    return made


def processes_in(groups):
    """The pids of the processes in GROUPS and the groups under them."""
    found = set()
    for group in groups:
        for folder, _, _ in os.walk(group):
            try:
                with open(os.path.join(folder, "cgroup.procs")) as stream:
                    found.update(int(line) for line in stream if line.strip().isdigit())
            except OSError:
                pass
    return found


def processor_seconds(groups):
    """The processor time the processes of GROUPS have taken, in seconds
    (those that have left them included), or None when none of them
    counts it."""
    for group in groups:
        try:
            with open(os.path.join(group, "cpuacct.usage")) as stream:
                return int(stream.read()) / 1e9
        except (OSError, ValueError):
            pass
        try:
            with open(os.path.join(group, "cpu.stat")) as stream:
                for line in stream:
                    words = line.split()
                    if len(words) == 2 and words[0] == "usage_usec":
                        return int(words[1]) / 1e6
        except (OSError, ValueError):
            pass
    return None


def freeze(groups, frozen):
    """Freezes the processes of GROUPS (and of the groups under them), or
    thaws them when FROZEN is false."""
    for group in groups:
        for name, value in (("freezer.state", "FROZEN" if frozen else "THAWED"),
                            ("cgroup.freeze", "1" if frozen else "0")):
            try:
                write(os.path.join(group, name), value)
            except OSError:
                pass


def is_frozen(groups):
    """Whether every group of GROUPS that freezes is frozen by now."""
    for group in groups:
        try:
            with open(os.path.join(group, "freezer.state")) as stream:
                if stream.read().strip() != "FROZEN":
                    return False
        except OSError:
            pass
        try:
            with open(os.path.join(group, "cgroup.events")) as stream:
                if "frozen 1" not in stream.read().splitlines():
                    return False
        except OSError:
            pass
    return True


def command(groups, run):
    """The command RUN (a list), started in GROUPS: it joins them before it
    starts, and fails with status 125 when it cannot. The shell's own
    variables (it exports its working folder) are not passed on."""
    if not groups:
        return list(run)
    return (["/bin/sh", "-c",
             'while [ "$1" != -- ]; do echo $$ >"$1/cgroup.procs" || exit 125; shift; done;'
             ' shift; unset PWD OLDPWD; exec "$@"', "sh"]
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
    """Removes GROUPS, which hold no process any more, with the program's
    group under them, and the studio's own group above them once it holds
    no other run's."""
    for group in groups:
        try:
            os.rmdir(os.path.join(group, "program"))
        except OSError:
            pass
        for folder in (group, os.path.dirname(group)):
            if os.path.basename(folder).startswith("recursion-studio-") or folder == group:
                try:
                    os.rmdir(folder)
                except OSError:
                    pass
