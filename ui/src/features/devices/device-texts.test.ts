import { describe, expect, it } from "vitest";
import { readNode, readNodeProfile, readUpdateState } from "@/agent/api/fleet";
import { readInventory, readTelemetry } from "@/agent/api/local-models";
import {
  deviceDescription,
  gpuLoadText,
  looseEntries,
  nextGpuSelection,
  nodeUpdateResultText,
  nodeVersionLine,
  readingCards,
  remoteUpdateText,
  requestBarHeight,
  sparklinePoints,
  weekdayLabel,
} from "./device-texts";

const gpus = (selected: boolean[]) =>
  readTelemetry({ gpus: selected.map((on, index) => ({ index, name: "NVIDIA RTX A6000", selected: on })) }).gpus;

describe("the device's description", () => {
  it.each([
    ["this device", { hostname: "studio", thisDevice: true, online: true, daemonVersion: "v2.17.5" }, undefined, "this device · online · v2.17.5 · RTX 4090"],
    ["a badge other than Mine", { hostname: "nas", online: false, badge: "Lab" }, "", "Lab · offline"],
    ["another of mine, its profile's card first", { hostname: "mac", online: true, badge: "Mine" }, "Apple M3 Max (unified memory)", "Mine · online · Apple M3 Max"],
  ])("%s", (_name, node, profileGpu, text) => {
    const profile = profileGpu === undefined ? undefined : readNodeProfile({ hostname: node.hostname, profile: { gpuName: profileGpu } });
    const reading = readTelemetry({ gpus: [{ index: 0, name: "NVIDIA GeForce RTX 4090" }] });
    expect(deviceDescription(readNode(node), profile, profileGpu === "" ? null : reading)).toBe(text);
  });
});

describe("the readings", () => {
  it("reads a full reading", () => {
    const reading = readTelemetry({
      system: { cpuUtilizationPercent: 23.5, cpuCores: 24, memoryUsedBytes: 8 * 1024 ** 3, memoryTotalBytes: 32 * 1024 ** 3 },
      gpus: [
        { index: 0, name: "A", utilizationPercent: 80, memoryUsedGigabytes: 20.25, memoryTotalGigabytes: 24 },
        { index: 1, name: "B", utilizationPercent: 21, memoryUsedGigabytes: 3, memoryTotalGigabytes: 24 },
      ],
    });
    const week = readTelemetry({ history: [{ cpuPercent: 10, memoryPercent: 20, gpuPercent: null, vramPercent: 30 }] });
    expect(readingCards(reading, week)).toEqual([
      { label: "Processor", value: "24%", detail: "24 cores", series: [10] },
      { label: "Memory", value: "25%", detail: "8.0 GB of 32.0 GB", series: [20] },
      { label: "Graphics", value: "51%", detail: "2 cards", series: [0] },
      { label: "Video memory", value: "48%", detail: "23.3 of 48 GB", series: [30] },
    ]);
  });

  it("blanks what is not reported", () => {
    expect(readingCards(null, null).map(({ value, detail }) => [value, detail])).toEqual([
      ["—", "not reported by this version"],
      ["—", "not reported by this version"],
      ["—", "no graphics card reported"],
      ["—", "—"],
    ]);
  });

  it.each([
    [[], null],
    [[50], null],
    [[0, 50, 150], "0.0,40.0 100.0,20.0 200.0,0.0"],
    [[-5, 12.34], "0.0,40.0 200.0,35.1"],
  ])("draws %j as %s", (values, points) => expect(sparklinePoints(values)).toBe(points));

  it.each([
    [0, 500, 2],
    [500, 500, 64],
    [0, 0, 2],
    [1, 0, 64],
  ])("draws %i requests of a largest %i as %i px", (requests, largest, height) => expect(requestBarHeight(requests, largest)).toBe(height));

  it("names a day by its weekday, and a day it cannot read by its text", () => {
    expect(weekdayLabel("2025-06-02")).toBe(new Date(2025, 5, 2, 12).toLocaleDateString(undefined, { weekday: "short" }));
    expect(weekdayLabel("someday")).toBe("someday");
  });
});

describe("another device's update", () => {
  it.each([
    [{ managedBy: "" }, "Installing — it restarts on its own"],
    [{ managedBy: "app", appPhase: "downloading" }, "Quillmar on nas is downloading the update"],
    [{ managedBy: "app", appPhase: "ready" }, "Installed — Quillmar on nas is restarting"],
    [{ managedBy: "app", appPhase: "failed", appError: "no space left" }, "Quillmar on nas could not update: no space left"],
    [{ managedBy: "app", appPhase: "checking" }, "Quillmar on nas is checking for the update"],
    [{ managedBy: "app", appPhase: "" }, "Asked — Quillmar on nas updates when its app is open"],
  ])("tells %j", (answer, text) => expect(remoteUpdateText(readUpdateState(answer), "nas")).toBe(text));

  it.each([
    [{ available: false }, "already on the newest published release"],
    [{ available: true, requested: true, latest: "2.18.0" }, "the app there installs v2.18.0 and relaunches — when it next opens, if it is quit"],
    [{ available: true }, "installing the newest release — it restarts on its own"],
  ])("answers an update asked for from the panel: %j", (answer, text) => expect(nodeUpdateResultText(readUpdateState(answer))).toBe(text));

  it.each([
    [{ daemonVersion: "" }, "daemon version unknown"],
    [{ daemonVersion: "v2.9.0", updateRequired: true, updateAvailable: true }, "daemon v2.9.0 · below the fleet's minimum — it updates itself as soon as it can"],
    [{ daemonVersion: "2.16.1", updateAvailable: true }, "daemon v2.16.1 · a newer release is published"],
  ])("writes the version line of %j", (node, text) => expect(nodeVersionLine(readNode({ hostname: "x", ...node }))).toBe(text));
});

describe("the graphics cards", () => {
  it.each([
    ["deselecting the last selected card", [true, false], 0, null],
    ["deselecting one of two selected", [true, true, false], 1, [0]],
    ["selecting the last one left out", [true, false], 1, []],
    ["selecting one more of three", [false, true, false], 0, [0, 1]],
  ])("%s", (_name, selected, click, next) => expect(nextGpuSelection(gpus(selected), click)).toEqual(next));

  it("writes a card's load with and without its temperature", () => {
    const [hot, cold] = readTelemetry({
      gpus: [
        { index: 0, memoryUsedGigabytes: 44.06, memoryTotalGigabytes: 48, utilizationPercent: 81.9, temperatureCelsius: 74.8 },
        { index: 1, memoryUsedGigabytes: 0, memoryTotalGigabytes: 48, utilizationPercent: 0 },
      ],
    }).gpus;
    expect(gpuLoadText(hot!)).toBe("44.1 / 48.0 GB · 81% · 74°C");
    expect(gpuLoadText(cold!)).toBe("0.0 / 48.0 GB · 0%");
  });
});

describe("what lies on another device's disk", () => {
  it("gathers loose files by modality and top folder, from all models when there are no groups", () => {
    const inventory = readInventory({
      models: [
        { modality: "image", fileName: "sdxl/unet.safetensors", sizeBytes: 5 },
        { modality: "image", fileName: "sdxl/vae.safetensors", sizeBytes: 3 },
        { modality: "voice", fileName: "sdxl/voice.bin", sizeBytes: 1 },
        { modality: "chat", fileName: "llama.gguf", sizeBytes: 40 },
      ],
    });
    expect(looseEntries(inventory)).toEqual([
      { modality: "image", name: "sdxl", sizeBytes: 8 },
      { modality: "voice", name: "sdxl", sizeBytes: 1 },
      { modality: "chat", name: "llama.gguf", sizeBytes: 40 },
    ]);
    const grouped = readInventory({ ...inventory, groups: [{ modality: "chat", identifier: "l", name: "Llama" }], ungrouped: [] });
    expect(looseEntries(grouped)).toEqual([]);
  });
});
