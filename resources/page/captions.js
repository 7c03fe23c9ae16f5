function subtitleTracks(vv, base, view) {
  const style = document.createElement("style");
  style.textContent = "::cue{color:#fff;background:rgba(0,0,0,.78)}";
  document.head.append(style);
  let shownFor = null;
  let cc = null;
  const clear = () => {
    vv.querySelectorAll("track").forEach((t) => t.remove());
    if (cc) cc.remove();
    cc = null;
  };
  const label = () => {
    const showing = [...vv.textTracks].find((t) => t.mode === "showing");
    if (cc) cc.textContent = "CC: " + (showing ? showing.label : "off");
  };
  let delay = 0;
  const original = new WeakMap();
  const placeCues = (track) => {
    if (!track.cues) return;
    [...track.cues].forEach((cue) => {
      if (!original.has(cue)) original.set(cue, [cue.startTime, cue.endTime]);
      const [start, end] = original.get(cue);
      cue.startTime = Math.max(0, start + delay);
      cue.endTime = Math.max(0, end + delay);
    });
  };
  const setDelay = (seconds) => {
    delay = Math.round(seconds * 10) / 10;
    [...vv.textTracks].forEach(placeCues);
  };
  let delayStatus = null;
  let delayTimer = null;
  vv.addEventListener("subtitledelay", (event) => {
    if (!cc || !view) return;
    setDelay(delay + event.detail);
    if (!delayStatus) {
      delayStatus = document.createElement("div");
      delayStatus.id = "subtitledelay";
      delayStatus.setAttribute("role", "status");
      view.show(delayStatus);
    }
    delayStatus.textContent = "Subtitle delay " + (delay < 0 ? "-" : "+") + Math.abs(delay).toFixed(1) + " s";
    clearTimeout(delayTimer);
    delayTimer = setTimeout(() => {
      if (delayStatus) delayStatus.remove();
      delayStatus = null;
    }, 2000);
    vv.dispatchEvent(new Event("choicechange"));
  });
  vv.addEventListener("loadstart", () => {
    if (shownFor !== null && entrySource(vv) !== shownFor) {
      shownFor = null;
      clear();
    }
  });
  let inFile = null;
  const listInFile = (entry, url) => {
    fetch(entry + "/tracks").then((answer) => answer.json()).then((info) => {
      if (shownFor !== url || !info || !Array.isArray(info.tracks) || typeof info.name !== "string" || !quotedNames(info)) return;
      const inner = info.tracks.filter((t) => t.kind === "subtitles");
      if (inner.every((t) => t.shown === true)) return;
      inFile = document.createElement("ul");
      inFile.id = "filesubtitles";
      inner.forEach((t, k) => {
        if (t.shown === true) return;
        const li = document.createElement("li");
        const what = t.codec + " subtitles" + (t.language ? " (" + t.language + ")" : "");
        const language = typeof t.language === "string" && /^[A-Za-z0-9-]+$/.test(t.language) ? t.language : "und";
        const command = info.command_lead + "ffmpeg -i " + info.quoted_name + " -map 0:s:" + k + " " + shellWord(info, "." + language + ".srt");
        li.textContent = t.pictures === true ? what + ": pictures, not shown here" : t.text === true ? what + (t.compressed === true ? ": compressed, not shown" : ": in the file, not shown") + "; to write them beside it: " + command : what + ": in the file, cannot be shown as text";
        inFile.append(li);
      });
      document.getElementById("panel").append(inFile);
    }).catch(() => {});
  };
  const show = (k) => {
    [...vv.textTracks].forEach((t, n) => (t.mode = n === k ? "showing" : "hidden"));
    label();
  };
  const open = (i, url) => {
    clear();
    if (inFile) inFile.remove();
    inFile = null;
    shownFor = url;
    delay = 0;
    const entry = i === 0 ? base : base + "/" + i;
    listInFile(entry, url);
    return fetch(entry + "/subtitles").then((answer) => answer.json()).then((files) => {
      if (shownFor !== url || !Array.isArray(files) || files.length === 0) return;
      files.forEach((file, n) => {
        const track = document.createElement("track");
        track.kind = "subtitles";
        track.src = entry + "/subtitles/" + n;
        track.label = file && typeof file.label === "string" ? file.label : String(n + 1);
        if (file && typeof file.language === "string") track.srclang = file.language;
        track.addEventListener("load", () => placeCues(track.track));
        vv.append(track);
        track.track.mode = n === 0 ? "showing" : "hidden";
      });
      cc = document.createElement("button");
      cc.id = "cc";
      cc.onclick = () => {
        const tracks = [...vv.textTracks];
        const at = tracks.findIndex((t) => t.mode === "showing");
        tracks.forEach((t, k) => (t.mode = k === at + 1 ? "showing" : "hidden"));
        label();
        vv.dispatchEvent(new Event("choicechange"));
      };
      document.getElementById("fs").after(cc);
      label();
    }).catch(() => {});
  };
  open.showing = () => [...vv.textTracks].findIndex((t) => t.mode === "showing");
  open.show = show;
  open.delay = () => delay;
  open.setDelay = setDelay;
  return open;
}
