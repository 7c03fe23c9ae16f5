function shellWord(info, suffix) {
  return info.quoted_base.slice(0, -1) + suffix + info.quoted_base.slice(-1);
}
function quotedNames(info) {
  return !!info && ["quoted_name", "quoted_base", "quoted_output", "command_lead"].every((key) => typeof info[key] === "string") && info.quoted_base.length > 0;
}
function watchMedia(vv, base, entryUrl, view, live, giveUp) {
  const PLAYS_IN_MP4 = ["H.264", "HEVC", "AV1", "VP9"];
  const COPIED_SOUND = ["AAC", "Opus", "FLAC"];
  const CONTAINER_WORDS = { AVI: "AVI files", "MPEG-TS": "MPEG transport streams" };
  let state = null;
  let box = null;
  let unmute = null;
  const hide = () => {
    if (box) box.remove();
    box = null;
  };
  const dropUnmute = () => {
    if (unmute) unmute.remove();
    unmute = null;
  };
  const soundDecodes = () => ("webkitAudioDecodedByteCount" in vv ? vv.webkitAudioDecodedByteCount > 0 : "mozHasAudio" in vv ? vv.mozHasAudio : true);
  const offerSound = () => {
    const s = state;
    if (unmute || !s || !s.info || s.noSound || vv.error || entrySource(vv) !== s.url || !vv.muted || !judged(s.info, "audio") || !soundDecodes()) return;
    unmute = document.createElement("button");
    unmute.id = "unmute";
    const words = document.createElement("span");
    words.textContent = "Click for sound";
    unmute.append(iconOf("muted"), words);
    unmute.onclick = () => {
      vv.muted = false;
    };
    view.row.append(unmute);
  };
  const trackWords = (info) => {
    const words = info.tracks.map((t) => t.codec + " " + t.kind + (t.kind === "video" && t.width && t.height ? " " + t.width + "x" + t.height : "") + (t.language ? " (" + t.language + ")" : ""));
    return "Tracks: " + (words.length ? words.join(", ") : "none found (" + info.container + ")");
  };
  const command = (info, video, audio, copyVideo, copyAudio) => {
    return "ffmpeg -n -i " + info.quoted_name + " -map 0:v:0? -map 0:a:0? -sn " +
      (!video || copyVideo ? "-c:v copy" : "-c:v libx264 -crf 20 -preset medium -pix_fmt yuv420p") +
      (!audio || copyAudio ? " -c:a copy" : " -c:a aac -b:a 192k") +
      " -movflags +faststart " + info.quoted_output;
  };
  const judged = (info, kind) => {
    const tracks = info.tracks.filter((t) => t.kind === kind && !t.cover);
    return tracks.find((t) => t.default) || tracks[0] || null;
  };
  const say = (text, fix, lead, info, line) => {
    hide();
    box = document.createElement("div");
    box.id = "mediaproblem";
    box.setAttribute("role", "alert");
    const words = document.createElement("p");
    words.style.margin = "0 0 8px";
    words.textContent = text;
    const field = document.createElement("input");
    field.readOnly = true;
    field.value = fix;
    field.style.cssText = "width:100%;font-family:monospace";
    field.onfocus = () => field.select();
    const copy = document.createElement("button");
    copy.textContent = "Copy";
    let shown = null;
    const said = (text) => {
      copy.textContent = text;
      clearTimeout(shown);
      shown = setTimeout(() => {
        copy.textContent = "Copy";
      }, 2000);
    };
    copy.onclick = () => {
      field.select();
      let copied = false;
      try {
        copied = document.execCommand("copy");
      } catch (error) {
        copied = false;
      }
      if (copied) said("Copied");
      else if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(fix).then(() => said("Copied"), () => said("Copy failed"));
      else said("Copy failed");
    };
    const how = document.createElement("p");
    how.style.margin = "8px 0 0";
    how.textContent = "The command above converts the file: run it in the file's folder, or open the file in a desktop video player.";
    const close = document.createElement("button");
    close.id = "mediaproblemclose";
    close.textContent = "✕";
    close.setAttribute("aria-label", "Close");
    close.style.cssText = "position:absolute;right:8px;top:8px";
    close.onclick = hide;
    box.append(close, words);
    if (line) {
      const said = document.createElement("p");
      said.id = "converterline";
      said.style.margin = "0 0 8px";
      said.textContent = "The converter said: " + line;
      box.append(said);
    }
    if (info && info.converter !== true) {
      const install = document.createElement("p");
      install.id = "installline";
      install.style.margin = "0 0 8px";
      install.textContent = "Install ffmpeg to play it here: " + (info.platform === "windows" ? "winget install ffmpeg" : "sudo apt install ffmpeg");
      box.append(install);
    }
    if (lead) {
      const leading = document.createElement("p");
      leading.id = "commandlead";
      leading.style.margin = "0 0 4px";
      leading.textContent = lead.trim();
      box.append(leading);
    }
    box.append(field, copy, how);
    view.show(box);
  };
  const FILE_WORDS = { AVI: "the AVI file", "MPEG-TS": "the MPEG transport stream" };
  const settle = (s, text, fix, failing, copyVideo, copyAudio) => {
    const info = s.info;
    if (info.converter !== true || !window.MediaSource) {
      say(text, fix, info.command_lead, info);
      if (s.failed) giveUp(s.entry);
      return;
    }
    const video = judged(info, "video");
    const audio = judged(info, "audio");
    const made = [video && !copyVideo && "the " + video.codec + " video to H.264", audio && !copyAudio && "the " + audio.codec + " sound to AAC"].filter(Boolean);
    const what = made.length ? made.join(" and ") : (FILE_WORDS[info.container] || "the file") + " to MP4";
    const words = "Converting " + what + " as it plays (this browser cannot play " + failing + ")";
    s.noSound = false;
    view.canPlay();
    live.start(s.entry, s.url, info, { copyVideo: copyVideo, copyAudio: copyAudio, audio: Math.max(0, info.tracks.filter((t) => t.kind === "audio").indexOf(audio)), words: words }, (line) => {
      say(text, fix, info.command_lead, null, line);
      giveUp(s.entry);
    });
  };
  const judge = () => {
    const s = state;
    if (!s || s.judged || !s.info) return;
    const info = s.info;
    const video = judged(info, "video");
    const audio = judged(info, "audio");
    if (s.failed) {
      s.judged = true;
      dropUnmute();
      const holds = [video && video.codec + " video", audio && audio.codec + " audio"].filter(Boolean).join(" and ");
      const what = CONTAINER_WORDS[info.container];
      const text = what ? "This browser cannot play " + what + " (" + info.name + (holds ? " holds " + holds : "") + ")." : "This browser cannot play " + info.name + (holds ? " (it holds " + holds + ")." : ".");
      const fix = command(info, video, audio, video && video.codec === "H.264", audio && (audio.codec === "AAC" || (audio.codec === "MP3" && info.container !== "AVI")));
      const copyVideo = !video || live.fits("video", video);
      const copyAudio = !audio || live.fits("audio", audio);
      const names = [video && !copyVideo && video.codec, audio && !copyAudio && audio.codec].filter(Boolean);
      settle(s, text, fix, what || names.join(" or ") || info.name, copyVideo, copyAudio);
      return;
    }
    if (!s.played) return;
    s.judged = true;
    const noPicture = !!video && vv.videoWidth === 0;
    const noSound = !!audio && !soundDecodes();
    if (noSound) {
      s.noSound = true;
      dropUnmute();
    }
    if ((video || audio) && (noPicture || !video) && (noSound || !audio)) view.cannotPlay();
    if (!noPicture && !noSound) return;
    let text;
    if (noPicture && noSound) text = "This browser cannot play the " + video.codec + " video or the " + audio.codec + " sound in " + info.name + ".";
    else if (noPicture) text = "This browser cannot play the " + video.codec + " video in " + info.name + (audio ? "; the sound plays." : ".");
    else text = "This browser cannot play the " + audio.codec + " sound in " + info.name + (video ? "; the picture plays without sound." : ".");
    const copyVideo = !noPicture && !!video && PLAYS_IN_MP4.includes(video.codec);
    const copyAudio = !noSound && !!audio && (COPIED_SOUND.includes(audio.codec) || (audio.codec === "MP3" && info.container !== "AVI"));
    const failing = [noPicture && video.codec, noSound && audio.codec].filter(Boolean).join(" or ");
    settle(s, text, command(info, video, audio, copyVideo, copyAudio), failing, !video || (!noPicture && live.fits("video", video)), !audio || (!noSound && live.fits("audio", audio)));
  };
  vv.addEventListener("loadeddata", () => {
    if (state && entrySource(vv) === state.url && state.loadedAt === null) state.loadedAt = vv.currentTime;
  });
  vv.addEventListener("timeupdate", () => {
    offerSound();
    if (state && entrySource(vv) === state.url && state.loadedAt !== null && vv.currentTime - state.loadedAt >= 1) {
      state.played = true;
      judge();
    }
  });
  vv.addEventListener("ended", () => {
    if (state && entrySource(vv) === state.url && state.loadedAt !== null) {
      state.played = true;
      judge();
    }
  });
  vv.addEventListener("error", () => {
    if (state && entrySource(vv) === state.url) {
      state.failed = true;
      dropUnmute();
      judge();
    }
  });
  vv.addEventListener("loadstart", () => {
    if (state && entrySource(vv) !== state.url) {
      state = null;
      hide();
      dropUnmute();
    }
  });
  vv.addEventListener("volumechange", () => {
    if (unmute && !vv.muted) {
      unmute.remove();
      unmute = null;
    }
  });
  return (i) => {
    hide();
    dropUnmute();
    const url = entryUrl(i);
    if (liveNow.entryUrl !== url) live.stop();
    state = { url: url, info: null, failed: !!vv.error && entrySource(vv) === url, played: false, judged: false, loadedAt: vv.readyState >= 2 && entrySource(vv) === url ? vv.currentTime : null, entry: i };
    const mine = state;
    const unknown = () => {
      if (mine === state && mine.failed) giveUp(i);
    };
    fetch(i === 0 ? base + "/tracks" : base + "/" + i + "/tracks").then((answer) => answer.json()).then((info) => {
      if (mine !== state) return;
      if (!info || !Array.isArray(info.tracks) || typeof info.name !== "string" || !quotedNames(info)) {
        unknown();
        return;
      }
      mine.info = info;
      view.describe([info.name + " (" + info.type + ", " + info.size + " bytes)", trackWords(info)]);
      offerSound();
      judge();
    }).catch(unknown);
  };
}
