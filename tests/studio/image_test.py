"""Builds the studio's container image (studio/service/Containerfile) with
podman from a root folder of Debian's packages and the build's own install,
starts it with the port published on 127.0.0.1, and checks that the studio
answers its page and records one small run; then stops the container and
removes the image. The root folder is made once (studio/service/
make_image_root.sh) and kept in the build folder, under a name that
changes with the packages it holds.

Usage: tests/studio/image_test.py --build DIR --cmake CMAKE --packages "P, Q"
Exits 77 (skipped) where podman cannot run a container here, saying why."""

import argparse
import hashlib
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE_DIR = os.path.join(SOURCE_DIR, "studio", "service")
SKIPPED = 77
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import installed_studio  # noqa: E402


def skip(reason):
    print("image_test.py: skipped: " + reason)
    sys.exit(SKIPPED)


def run(command, **options):
    """Runs COMMAND, and returns its output; exits with what it said when
    it fails."""
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        sys.exit("image_test.py: %s failed (%d): %s%s"
                 % (" ".join(command[:3]), done.returncode, done.stdout[-3000:],
                    done.stderr[-3000:]))
    return done.stdout


def podman_options():
    """The options podman needs to run a container on this machine: crun
    refuses cgroups that are v1 and v2 at once (a hybrid), runc takes them;
    and a container may not have more open files or processes than this
    process may. Skips the test where podman cannot be used."""
    if os.geteuid() != 0:
        skip("the image is built and run with podman as root")
    for tool in ("podman", "debootstrap", "tar"):
        if shutil.which(tool) is None:
            skip("%s is not installed" % tool)
    if subprocess.run(["podman", "info"], capture_output=True).returncode != 0:
        skip("podman info fails: podman cannot run here")
    options = []
    if os.path.ismount("/sys/fs/cgroup/unified"):
        if shutil.which("runc") is None:
            skip("the cgroups are a v1 and v2 hybrid, which crun refuses, and runc is not"
                 " installed")
        options = ["--runtime", "runc"]
    limits = []
    for name, kind in (("nofile", resource.RLIMIT_NOFILE), ("nproc", resource.RLIMIT_NPROC)):
        hard = resource.getrlimit(kind)[1]
        most = 16384 if hard == resource.RLIM_INFINITY else min(hard, 16384)
        limits += ["--ulimit", "%s=%d:%d" % (name, most, most)]
    return options, limits


def root_tar(build_dir, packages):
    """The root folder's tar file for PACKAGES, made once per list."""
    digest = hashlib.sha256(" ".join(packages).encode()).hexdigest()[:16]
    folder = os.path.join(build_dir, "studio-image")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "root-%s.tar" % digest)
    if not os.path.exists(path):
        run(["bash", os.path.join(SERVICE_DIR, "make_image_root.sh"), "--out", path, "--"]
            + packages)
    return path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_page(address, container, runtime):
    """Waits until the studio at ADDRESS answers its page (at most 120 s),
    and returns the page; exits with the container's log if it never does."""
    for _ in range(240):
        try:
            with urllib.request.urlopen(address, timeout=10) as answer:
                return answer.read()
        except urllib.error.HTTPError as error:
            # It answers, and refuses.
            sys.exit("image_test.py: GET / answered %d: %s" % (error.code, error.read()[:300]))
        except (urllib.error.URLError, ConnectionError):
            time.sleep(0.5)
    log = subprocess.run(["podman"] + runtime + ["logs", container], capture_output=True,
                         text=True)
    sys.exit("image_test.py: the studio did not answer: %s%s" % (log.stdout, log.stderr))


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--packages", required=True, help="as the .deb's Depends: \"P, Q\"")
    options = parser.parse_args(argv)
    runtime, limits = podman_options()
    packages = [name.strip() for name in options.packages.split(",") if name.strip()]
    tar = root_tar(os.path.abspath(options.build), packages)

    tag = "localhost/recursion-studio-test:%d" % os.getpid()
    container = "recursion-studio-test-%d" % os.getpid()
    with tempfile.TemporaryDirectory() as context:
        try:
            os.link(tar, os.path.join(context, "root.tar"))
        except OSError:
            shutil.copyfile(tar, os.path.join(context, "root.tar"))
        run([options.cmake, "--install", options.build, "--prefix",
             os.path.join(context, "project", "usr")])
        run(["podman"] + runtime + ["build", "-q", "--layers=false", "-t", tag, "-f",
                                    os.path.join(SERVICE_DIR, "Containerfile"), context])
    try:
        # The same port inside and out, so that the studio's own address
        # is the one a browser opens.
        port = free_port()
        run(["podman"] + runtime + ["run", "-d", "--name", container, "--privileged"] + limits
            + ["-p", "127.0.0.1:%d:%d" % (port, port), tag, "--port", str(port),
               # The name a browser here opens it by: inside, the studio is
               # reached at the container's own address.
               "--allowed-host", "127.0.0.1"])
        address = "http://127.0.0.1:%d/" % port
        assert b"Recursion studio" in wait_for_page(address, container, runtime), \
            "GET / is not the studio's page"
        installed_studio.check_run(address)
        run(["podman"] + runtime + ["stop", "-t", "30", container])
        state = run(["podman"] + runtime + ["inspect", "-f", "{{.State.ExitCode}}", container])
        assert state.strip() == "0", "the studio ended with status %s on SIGTERM" % state
    finally:
        subprocess.run(["podman"] + runtime + ["rm", "-f", container], capture_output=True)
        subprocess.run(["podman"] + runtime + ["rmi", "-f", tag], capture_output=True)
    print("image_test.py: all passed")


if __name__ == "__main__":
    main(sys.argv[1:])
