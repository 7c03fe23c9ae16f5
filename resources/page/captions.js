function subtitleTracks(vv, base) {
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
        li.textContent = t.pictures === true ? what + ": pictures, not shown here" : t.text === true ? what + ": in the file, not shown; to write them beside it: " + command : what + ": in the file, cannot be shown as text";
        inFile.append(li);
      });
      document.getElementById("panel").append(inFile);
    }).catch(() => {});
  };
  return (i, url) => {
    clear();
    if (inFile) inFile.remove();
    inFile = null;
    shownFor = url;
    const entry = i === 0 ? base : base + "/" + i;
    listInFile(entry, url);
    fetch(entry + "/subtitles").then((answer) => answer.json()).then((files) => {
      if (shownFor !== url || !Array.isArray(files) || files.length === 0) return;
      files.forEach((file, n) => {
        const track = document.createElement("track");
        track.kind = "subtitles";
        track.src = entry + "/subtitles/" + n;
        track.label = file && typeof file.label === "string" ? file.label : String(n + 1);
        if (file && typeof file.language === "string") track.srclang = file.language;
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
      };
      document.getElementById("fs").after(cc);
      label();
    }).catch(() => {});
  };
}
