"""Writes a project object the way a project save must: the record's keys in their order,
unknown keys dropped, defaults filled in, absent values and empty lists left out, then
json.dumps with two-space indentation. Reads the project JSON from the file named first."""

import json
import sys

RECORDS = {
    "ProjectSource": [("name", None), ("path", None), ("content", None), ("is_active", False)],
    "ProjectAiSettings": [("provider", None), ("model", None), ("streaming", False),
                          ("ollama_endpoint", None)],
    "IoDriverConfig": [("protocol", None), ("host", None), ("port", None), ("unit_id", 0),
                       ("opcua_endpoint_url", ""), ("s7_rack", 0), ("s7_slot", 0),
                       ("mqtt_topic_prefix", ""), ("mqtt_client_id", ""),
                       ("enip_tag_prefix", "")],
    "IoMapping": [("variable", None), ("direction", None), ("address", None),
                  ("driver_id", None), ("protocol_address", None)],
}
PROJECT_KEYS = ["version", "files", "io_config", "io_mappings", "scan_cycle_ms", "max_cycle_ms",
                "ai_settings", "watch_list", "breakpoints", "target_ip", "scada_url",
                "created_at"]
LEFT_OUT_WHEN_EMPTY = {"io_config", "io_mappings", "ai_settings", "watch_list", "breakpoints",
                       "target_ip", "scada_url"}


def as_object(value, keys):
    return dict(zip(keys, value)) if isinstance(value, list) else value


def record(name, value):
    fields = RECORDS[name]
    value = as_object(value, [key for key, _ in fields])
    return {key: value.get(key, default) for key, default in fields}


def project(value):
    value = as_object(value, PROJECT_KEYS)
    out = {}
    for key in PROJECT_KEYS:
        item = value.get(key)
        if key in LEFT_OUT_WHEN_EMPTY and (item is None or item == []):
            continue
        if key == "files":
            item = [record("ProjectSource", s) for s in item]
        elif key == "io_mappings":
            item = [record("IoMapping", m) for m in item]
        elif key == "io_config":
            item = record("IoDriverConfig", item)
        elif key == "ai_settings":
            item = record("ProjectAiSettings", item)
        out[key] = item
    return out


with open(sys.argv[1], encoding="utf-8") as source:
    text = json.dumps(project(json.load(source)), indent=2, ensure_ascii=False)
sys.stdout.buffer.write(text.encode("utf-8"))
