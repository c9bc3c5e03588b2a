"""The system calls a studio run may not make, as seccomp filters built
with Debian's libseccomp (python3-seccomp). Two filters:

- the sandbox's (sandbox_filter), for every process in it, the compiler
  and gdb included: no mounts, no new namespaces, no kernel keyrings, BPF,
  performance counters, modules or io_uring, and no typing into a
  terminal;
- the program's (program_filter), for the learner's program and whatever
  it starts: all of that, and no tracing either, so that gdb may trace the
  program but the program traces nothing.

A refused call fails with EPERM, as an unprivileged process's would, except
clone3, which fails with ENOSYS so that the C library falls back to clone,
whose flags a filter can read."""

import errno

import seccomp

# The flags of clone (and unshare) that make a new namespace.
NEW_NAMESPACE_FLAGS = {
    "CLONE_NEWTIME": 0x00000080,
    "CLONE_NEWNS": 0x00020000,
    "CLONE_NEWCGROUP": 0x02000000,
    "CLONE_NEWUTS": 0x04000000,
    "CLONE_NEWIPC": 0x08000000,
    "CLONE_NEWUSER": 0x10000000,
    "CLONE_NEWPID": 0x20000000,
    "CLONE_NEWNET": 0x40000000,
}

# Refused to every process of the sandbox.
SANDBOX_REFUSED = [
    # Mounts and namespaces.
    "mount", "umount2", "pivot_root", "chroot", "unshare", "setns",
    "fsopen", "fsconfig", "fsmount", "fspick", "move_mount", "open_tree", "mount_setattr",
    # The kernel's less travelled interfaces.
    "bpf", "keyctl", "add_key", "request_key", "perf_event_open", "userfaultfd",
    "io_uring_setup", "io_uring_enter", "io_uring_register",
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module",
    "open_by_handle_at", "name_to_handle_at", "lookup_dcookie", "quotactl", "quotactl_fd",
    "swapon", "swapoff", "reboot", "syslog", "acct", "settimeofday", "clock_settime",
    "clock_adjtime", "adjtimex", "iopl", "ioperm", "uselib", "vhangup", "sysfs", "ustat",
]

# Refused to the learner's program besides: tracing and reaching into
# other processes.
PROGRAM_REFUSED = ["ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd", "kcmp"]

# ioctl requests that type into a terminal or reach its console.
TIOCSTI = 0x5412
TIOCLINUX = 0x541C


def add_refusals(syscall_filter, names):
    """Adds to SYSCALL_FILTER a refusal with EPERM of each call in NAMES
    that this system knows."""
    for name in names:
        try:
            syscall_filter.add_rule(seccomp.ERRNO(errno.EPERM), name)
        except (RuntimeError, ValueError):
            pass  # a call this kernel or library does not know cannot be made


def sandbox_filter():
    """The filter of every process in the sandbox, not yet loaded."""
    syscall_filter = seccomp.SyscallFilter(seccomp.ALLOW)
    add_refusals(syscall_filter, SANDBOX_REFUSED)
    refused = seccomp.ERRNO(errno.EPERM)
    for flag in NEW_NAMESPACE_FLAGS.values():
        syscall_filter.add_rule(refused, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, flag, flag))
    syscall_filter.add_rule(seccomp.ERRNO(errno.ENOSYS), "clone3")
    for request in (TIOCSTI, TIOCLINUX):
        syscall_filter.add_rule(refused, "ioctl", seccomp.Arg(1, seccomp.EQ, request))
    return syscall_filter


def program_filter():
    """The filter of the learner's program, not yet loaded."""
    syscall_filter = sandbox_filter()
    add_refusals(syscall_filter, PROGRAM_REFUSED)
    return syscall_filter


def write_sandbox_filter(stream):
    """Writes the sandbox's filter, compiled to BPF as bubblewrap's
    --add-seccomp-fd reads it, to the binary file STREAM."""
    sandbox_filter().export_bpf(stream)
