#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The survey's Kubernetes Job, checked without a cluster: the manifests parse, the Job is Indexed with
one pod per shard, each pod writes its shard onto the volume the merge reads, and the image is Debian 12
with our package.
   kubernetes-job.py SOURCE_DIR      exit 0 when all holds, 1 naming what does not, 77 without PyYAML"""
import pathlib
import re
import sys

try:
    import yaml
except ImportError:
    print("SKIPPED: python3-yaml is missing (./dev.sh test installs it)", file=sys.stderr)
    sys.exit(77)

folder = pathlib.Path(sys.argv[1]) / "scripts" / "kubernetes"
faults = []


def check(holds, what):
    if not holds:
        faults.append(what)


def load(name):
    text = (folder / name).read_text()
    check(text.startswith("# SPDX-License-Identifier: MIT\n"), f"{name} does not start with its SPDX line")
    return [d for d in yaml.safe_load_all(text) if d is not None]


def only(documents, kind, name):
    found = [d for d in documents if d.get("kind") == kind]
    check(len(found) == 1, f"{name} holds {len(found)} {kind}s, not one")
    return found[0] if found else {}


def pod(job):
    pod_template = job.get("spec", {}).get("template", {}).get("spec", {})
    containers = pod_template.get("containers", [{}])
    check(len(containers) == 1, "a Job runs one container")
    return pod_template, containers[0]


def mount_of(pod_template, container, path):
    """The claim whose volume is mounted over path, or None."""
    claims = {v["name"]: v.get("persistentVolumeClaim", {}).get("claimName") for v in pod_template.get("volumes", [])}
    for m in container.get("volumeMounts", []):
        if path.startswith(m["mountPath"].rstrip("/") + "/"):
            return claims.get(m["name"])
    return None


survey_docs = load("survey-job.yaml")
job = only(survey_docs, "Job", "survey-job.yaml")
claim = only(survey_docs, "PersistentVolumeClaim", "survey-job.yaml").get("metadata", {}).get("name")
pod_template, container = pod(job)
js = job.get("spec", {})
env = {e["name"]: e.get("value") for e in container.get("env", [])}
command = container.get("command", []) + container.get("args", [])
option = lambda name: command[command.index(name) + 1] if name in command[:-1] else None

check(job.get("apiVersion") == "batch/v1", "the Job is not batch/v1")
check(js.get("completionMode") == "Indexed", "the Job is not Indexed: its pods get no JOB_COMPLETION_INDEX")
shards = env.get("CHROMATA_SHARDS")
check(shards is not None and shards.isdigit(), "CHROMATA_SHARDS is not set to a number")
check(str(js.get("completions")) == shards, f"completions {js.get('completions')} is not CHROMATA_SHARDS {shards}")
check(str(js.get("parallelism")) == shards, f"parallelism {js.get('parallelism')} is not CHROMATA_SHARDS {shards}")
check(pod_template.get("restartPolicy") in ("OnFailure", "Never"), "a Job's pods restart OnFailure or Never")
check(command[:2] == ["chromata-run", "survey"], f"the pods run {command[:2]}, not chromata-run survey")
check(option("--shard") == "auto", "the survey does not take its shard from the Job (--shard auto)")
out = option("-o") or ""
check("$(JOB_COMPLETION_INDEX)" in out, f"each pod's output {out!r} is not named by its index")
check(claim is not None and mount_of(pod_template, container, out) == claim, f"{out!r} is not on the claimed volume")
picture = command[2] if len(command) > 2 else ""
check(picture.startswith("/usr/share/chromata/samples/"), f"the picture {picture!r} is not one the image holds")

merge = only(load("survey-merge.yaml"), "Job", "survey-merge.yaml")
merge_pod, merge_container = pod(merge)
merge_command = " ".join(merge_container.get("command", []) + merge_container.get("args", []))
shard_glob = re.sub(r"\$\(JOB_COMPLETION_INDEX\)", "*", out)
check(f"chromata-run survey-merge -o " in merge_command and merge_command.endswith(shard_glob),
      f"the merge ({merge_command!r}) does not read every shard ({shard_glob})")
check(mount_of(merge_pod, merge_container, shard_glob) == claim, "the merge does not mount the shards' volume")
check(merge_container.get("image") == container.get("image"), "the merge runs another image than the survey")

containerfile = (folder / "Containerfile").read_text()
check(containerfile.startswith("# SPDX-License-Identifier: MIT\n"), "Containerfile does not start with its SPDX line")
check(re.search(r"^FROM \S*debian:12\b", containerfile, re.M) is not None, "the image is not built on Debian 12")
check(re.search(r"apt-get install .*/tmp/chromata_\*\.deb", containerfile) is not None,
      "the image does not install the package")

for fault in faults:
    print("FAILED:", fault, file=sys.stderr)
sys.exit(1 if faults else 0)
