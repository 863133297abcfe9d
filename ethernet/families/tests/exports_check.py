"""Each driver library exports exactly its family's set of functions."""
import os
import subprocess
import sys

LIB = os.environ["VARNIK_LIB"]
COMMON = ["Bind", "Open", "Close", "GetReady", "GetReadyExt", "GetData", "GetInfo", "StopDSP", "CancelOpen",
          "LockCommands", "UnLockCommands", "SendCommand", "ReceiveCommand", "PutData", "PutInfo", "BufferSize",
          "Buffer", "RemBuffer", "Start", "Stop", "Flag", "GetDigInput", "SetDigOutput", "SetDigOutEnable",
          "ProcessCommand", "SetDefaultInfo"]
QUARTZ_UART = ["ConfigSynhrQuartz", "GetSynhrTimeQuartz", "ConfigUART", "ReadUART", "WriteUART"]
FAMILY_B = ["SwitchUART", "ReadFromUART", "SetRegistratorMode", "ResetAM", "ReadUT", "AsynchrGate"]
EXTRAS = {"A": ["Subscribe", "GetDataDACMUX", "GetResolution", "SetResolution", "SaveResolution"],
          "B": ["Subscribe"] + QUARTZ_UART + FAMILY_B, "C": QUARTZ_UART, "D": QUARTZ_UART, "E": []}

failed = False
for family, extras in EXTRAS.items():
    path = os.path.join(LIB, f"libKnet{family}.so")
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    names = {line.split()[-1] for line in out.splitlines() if line.strip()}
    want = {f"Knet{op}_{family}" for op in COMMON + extras}
    if names != want:
        failed = True
        print(f"{family}: missing {sorted(want - names)}, extra {sorted(names - want)}")
    else:
        print(f"{family}: {len(names)} exports, as expected")
sys.exit(1 if failed else 0)
