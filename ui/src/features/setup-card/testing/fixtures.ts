// Realistic machines for the setup card's tests and screenshots.

export const imageOptions = [
  {
    name: "FLUX.1 schnell",
    identifier: "flux-schnell-q8",
    downloadGigabytes: 12.4,
    grade: "green",
    secondsPerResult: 9,
    recommended: true,
    downloadable: true,
    qualityTier: "very good",
    speedGrade: "green",
  },
  {
    name: "SDXL Turbo",
    identifier: "sdxl-turbo",
    downloadGigabytes: 6.9,
    grade: "blue",
    secondsPerResult: 2,
    downloadable: true,
    installed: true,
    qualityTier: "good",
    speedGrade: "blue",
  },
  { name: "Stable Diffusion 3.5 Large", identifier: "sd35-large", downloadGigabytes: 16.5, grade: "orange", secondsPerResult: 48 },
];

export const runtimeFallbackOffer = {
  engine: "stablediffusioncpp",
  version: "b342",
  backend: "vulkan",
  nativeBackend: "cuda",
  fallbackReason: "runtime",
  sizeBytes: 48_000_000,
};

export const driverRemediation = {
  tier: "driver",
  summary: "The NVIDIA driver 535.54 is older than 550, which the CUDA build needs.",
  vendorInstallerUrl: "https://www.nvidia.com/Download/index.aspx",
  packageManagerCommand: "sudo apt install nvidia-driver-550",
  requiresRestart: true,
};

/** A setup record as the agent sends it, with the given overrides per key. */
export function setupJson(overrides: Record<string, unknown> = {}, hardware: Record<string, unknown> = {}): unknown {
  const entry = { engineOffer: null, setup: { phase: "" }, runner: null };
  return {
    hardware: {
      platform: "linux",
      gpuName: "NVIDIA GeForce RTX 4070",
      gpuMemoryGigabytes: 12,
      graphics: { detectedVendor: "nvidia", remediation: driverRemediation },
      assessments: [{ modality: "music", grade: "grey", note: "music needs 16 GB of graphics memory" }],
      imageOptions,
      videoOptions: [
        { name: "Wan 2.1 1.3B", identifier: "wan21-1.3b", downloadGigabytes: 8.2, grade: "orange", secondsPerResult: 140, downloadable: true },
      ],
      musicOptions: [{ name: "ACE-Step 3.5B", identifier: "ace-step", downloadGigabytes: 7.7, grade: "grey", secondsPerResult: 60 }],
      ...hardware,
    },
    chat: entry,
    coding: entry,
    speechToText: entry,
    image: { ...entry, engineOffer: runtimeFallbackOffer },
    threeDimensional: entry,
    music: entry,
    voice: entry,
    ...overrides,
  };
}

export const healthyImageRunner = {
  modality: "image",
  engineName: "stablediffusioncpp",
  modelFileName: "sdxl-turbo.safetensors",
  modelIdentifier: "sdxl-turbo",
  status: { state: "healthy", inFlight: 1 },
};
